/*
 * Writes 8-bit PNG images row by row, through libpng and a buffered stream, into a
 * ReplacingOutput. Open checks the settings, builds a Handle with the stream and the libpng
 * structures, writes the header chunks and then hands the Handle to mHandle. AppendRow and
 * Complete work on that Handle, so they need a successful Open first. Complete ends the image,
 * closes the stream and commits the output, in that order. A libpng failure travels by long jump
 * into a false return, with its text waiting in LibraryState.
 */
#include <imagelib/png_writer.h>

#include <sysio/output_set.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace QorSys {

namespace {

// libpng reports errors by a long jump back to the setjmp of the call that
// failed. Every call into libpng therefore goes through one of the small
// functions below, which hold nothing with a destructor between their
// setjmp and the library call; the message is copied into a fixed buffer.
struct LibraryState {
  char message[256] = {};
};

void RecordError(png_structp png, png_const_charp text) {
  // Saved first, since later library calls may change errno.
  const int error = errno;
  auto* state = static_cast<LibraryState*>(png_get_error_ptr(png));
  // The stream's failed write left the system's reason in errno.
  if (text != nullptr && std::strcmp(text, "Write Error") == 0 && error != 0)
    text = std::strerror(error);
  std::snprintf(state->message, sizeof state->message, "%s", text != nullptr ? text : "");
  // libpng requires that its error handler does not return.
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

int ColourType(uint32_t channels) {
  switch (channels) {
    case 1:
      return PNG_COLOR_TYPE_GRAY;
    case 2:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3:
      return PNG_COLOR_TYPE_RGB;
    default:
      return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

bool StartImage(png_structp png, png_infop info, FILE* file, const PngWriteSettings& settings) {
  // The jump buffer is set anew in each of these functions, because a jump into a function that
  // has already returned is undefined.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_compression_level(png, std::clamp(settings.compressionLevel, 0, 9));
  png_set_IHDR(png, info, settings.width, settings.height, 8, ColourType(settings.channels),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (settings.resolution > 0) {
    // pHYs counts pixels per metre and an inch is 0.0254 m: 300 per inch gives 11811.02, stored as
    // 11811. A result outside the range leaves the chunk out.
    const double perMetre = std::round(settings.resolution / 0.0254);
    if (perMetre >= 1 && perMetre <= double(PNG_UINT_31_MAX)) {
      const auto value = static_cast<png_uint_32>(perMetre);
      png_set_pHYs(png, info, value, value, PNG_RESOLUTION_METER);
    }
  }
  png_write_info(png, info);
  return true;
}

bool WriteOneRow(png_structp png, const uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool EndImage(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

struct PngImageWriter::Handle {
  ReplacingOutput file;
  FILE* stream = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  LibraryState state;

  // Also runs when Open gives up halfway, so it copes with a partly filled Handle.
  ~Handle() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    if (stream != nullptr) std::fclose(stream);
  }
  std::string Message() const { return state.message; }
};

PngImageWriter::PngImageWriter() = default;

PngImageWriter::~PngImageWriter() = default;

bool PngImageWriter::Open(const std::string& path, const PngWriteSettings& settings) {
  Reset();
  if (settings.width == 0 || settings.height == 0) {
    return Fail("an image needs at least one row and one column");
  }
  // The product is taken in 64 bits: 1073741824 columns of 4 samples would wrap to 0 in 32 bits
  // and pass.
  if (settings.width > PNG_UINT_31_MAX || settings.height > PNG_UINT_31_MAX ||
      uint64_t{settings.width} * settings.channels > PNG_UINT_31_MAX) {
    return Fail("the image is larger than a PNG file holds");
  }
  if (settings.channels < 1 || settings.channels > 4) return Fail("a PNG pixel has 1 to 4 samples");
  auto handle = std::make_unique<Handle>();
  if (!handle->file.Open(path)) return Fail(handle->file.Error());
  // The stream writes through a descriptor of its own; the output keeps
  // the file's.
  const int fd = ::dup(handle->file.Descriptor());
  handle->stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (handle->stream == nullptr) {
    // close may overwrite errno, so the reason is kept first. A failed fdopen leaves the
    // descriptor open; after a successful one, fclose closes it.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return Fail("cannot write " + path + ": " + std::strerror(error));
  }
  // libpng keeps the address of state, so the Handle stays in one place on the heap and only the
  // pointer to it moves.
  handle->png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &handle->state, RecordError, IgnoreWarning);
  if (handle->png != nullptr) handle->info = png_create_info_struct(handle->png);
  if (handle->png == nullptr || handle->info == nullptr) return Fail("out of memory");
  if (!StartImage(handle->png, handle->info, handle->stream, settings)) {
    return Fail("cannot write " + path + ": " + handle->Message());
  }
  mHandle = std::move(handle);
  Begin(settings.height);
  return true;
}

// row must hold width times channels bytes. libpng takes the rows in order from the top, so the
// row number goes unused.
bool PngImageWriter::AppendRow(const uint8_t* row, uint32_t, std::string& error) {
  if (WriteOneRow(mHandle->png, row)) return true;
  error = mHandle->Message();
  return false;
}

bool PngImageWriter::Complete(std::string& error) {
  if (!EndImage(mHandle->png, mHandle->info)) {
    error = "cannot complete the file: " + mHandle->Message();
    return false;
  }
  FILE* stream = mHandle->stream;
  // Cleared before fclose, so that ~Handle does not close the stream a second time.
  mHandle->stream = nullptr;
  // A full disk may show only when the buffered bytes are written out.
  const bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
  // Closed even when the flush failed, and before Commit.
  const bool closed = std::fclose(stream) == 0;
  if (!written || !closed) {
    error = std::string("cannot complete the file: ") + std::strerror(errno);
    return false;
  }
  if (mHandle->file.Commit()) return true;
  error = mHandle->file.Error();
  return false;
}

void PngImageWriter::Drop() { mHandle.reset(); }

}  // namespace QorSys
