/*
 * Deletes files and hands a failure back as a code, which DeleteWithReport logs and shows at once
 * unless the file was already gone.
 */
#include "core/deletion.h"

#include <string>

#include "core/event_log.h"

DWORD DeleteQuietly(const char* path) { return DeleteFileA(path) ? ERROR_SUCCESS : FailureCode(); }

void ReportDeletion(DWORD code, const char* path) {
  ReportSystemError(code, FormatErrorCaption("Delete File", code), path);
}

void DeleteWithReport(const char* path) {
  const DWORD code = DeleteQuietly(path);
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) ReportDeletion(code, path);
}
