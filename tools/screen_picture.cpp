/*
 * Copies a rectangle of the screen into a memory bitmap, reads it back as 24-bit rows and writes
 * them behind the two BMP headers.
 */
#include "tools/screen_picture.h"

#include <cstdio>
#include <string>

bool SaveScreenPicture(const RECT& r, const char* file) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, picture);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
  // GetDIBits requires that the bitmap is not selected into a device context, so the previous one
  // goes back first.
  SelectObject(memory, previous);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up, as a BMP file keeps its rows
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12.
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::string bits(static_cast<size_t>(stride) * height, '\0');
  const bool read = copied && GetDIBits(memory, picture, 0, height, bits.data(),
                                        reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS) == height;
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!read) return false;

  BITMAPFILEHEADER fileHeader{};
  fileHeader.bfType = 0x4D42;  // "BM"
  fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
  fileHeader.bfSize = fileHeader.bfOffBits + static_cast<DWORD>(bits.size());
  FILE* out = std::fopen(file, "wb");
  if (!out) return false;
  const bool written = std::fwrite(&fileHeader, sizeof fileHeader, 1, out) == 1 &&
                       std::fwrite(&header, sizeof header, 1, out) == 1 &&
                       std::fwrite(bits.data(), bits.size(), 1, out) == 1;
  // fclose comes first so that the file is closed even after a failed write, and a failure to
  // flush counts too.
  return std::fclose(out) == 0 && written;
}
