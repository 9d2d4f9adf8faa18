// Placeholder until the account backups land.
#include "backup/account.h"
const char* const FullInfoFiles[kFullInfoCount] = {
    "account.db", "account.px", "phone.db", "phone.px", "notes.db", "notes.px", "notes.mb", "oc.db",
    "oc.px", "dispat.db", "prior.db", "prior.px", "fix_text.ini", "gprs.ini", "gps.ini", "patrol.ini",
};
const char* const StatusInfoFiles[kStatusInfoCount] = {
    "status.db", "status.px", "tech.db", "tech.px", "gprs.db", "gprs.px", "testmode.db", "testmode.px",
};
void BackupInfo() {}
int BackupInfoSets(bool) { return 1; }
void BackupFullInfoFiles(bool, int) {}
void BackupStatusInfoFiles(bool, int) {}
void BackupInfoFile(bool, const char*, int, bool) {}
