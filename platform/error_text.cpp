/*
 * Fetches the system's message for an error code and trims it for display, with a numbered
 * fallback so the operator never gets an empty text.
 */
#include "platform/error_text.h"

#include <cstdio>

std::string SystemMessage(DWORD code) {
  char* buffer = nullptr;
  // The system allocates the buffer, hence the LocalFree below; inserts stay unexpanded because no
  // arguments are passed.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) text.assign(buffer, length);
  if (buffer) LocalFree(buffer);
  return text;
}

std::string SystemErrorText(DWORD code) {
  std::string text = SystemMessage(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) {
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "System error %lu (no message text).", static_cast<unsigned long>(code));
    text = fallback;
  }
  return text;
}
