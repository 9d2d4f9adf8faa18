// Housekeeping: the event-list program's scratch tables and the sweep of
// empty VDM*.TMP files.
#pragma once

void DeleteListScratchTables();
void SweepVdmTemps();
