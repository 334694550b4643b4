#pragma once
// Inputs of the archive and page benchmarks, made in the program and the
// same on every run: text-like bytes, photo-like pictures, ZIP archives from
// a small writer of our own, ZK8 books from the Bond writer, and a scratch
// folder that is removed at exit.

#include <string>
#include <vector>

namespace bench
{

// A folder of this process under the system's temporary folder.
const std::string& ScratchDir();
std::string ScratchPath(const std::string& name);

// Words and punctuation from a fixed vocabulary: deflate packs it about as
// well as plain text.
std::string TextLike(size_t size, unsigned seed);
// Incompressible bytes.
std::string Noise(size_t size, unsigned seed);

// Plain RGB, rows back to back: soft gradients, discs and fine grain, the
// kind of picture a scanned or photographed page gives.
std::vector<unsigned char> PhotoLikeRgb(int width, int height, unsigned seed);
// Encoded pictures; empty on failure.
std::string EncodeJpeg(const std::vector<unsigned char>& rgb, int width, int height, int quality);
std::string EncodeJpegXR(const std::vector<unsigned char>& rgb, int width, int height);
// Through a codec's own command-line encoder: `command` names the picture it
// reads, {in} (a PPM file), and the file it writes, {out}.
std::string EncodeWithTool(const std::vector<unsigned char>& rgb, int width, int height, const std::string& command);

struct ZipItem
{
    std::string name;
    std::string content;
    bool deflate = false;
    // Traditional encryption when not empty.
    std::string password;
};

// Writes a ZIP archive: local headers and data, the central directory (with
// the ZIP64 end records when there are more than 65,535 entries) and the end
// record. `prefix` bytes come first, as in a self-extracting archive, and
// the offsets count them. False when the file cannot be written.
bool WriteZip(const std::string& path, const std::vector<ZipItem>& items, const std::string& prefix = "");

struct BookItem
{
    std::wstring name;
    std::string content;
};

// Writes a ZK8 book with the given scrambling method (0, 1, 2 or 256, the
// last with UserKey()). False when the writer fails.
bool WriteBook(const std::string& path, const std::vector<BookItem>& items, int method);
// The fixed user key of method 256 books.
const void* UserKey();

// Resident size now and its peak since the last ResetPeakResident(), in bytes
// (0 when the system does not tell).
long long ResidentBytes();
long long PeakResidentBytes();
void ResetPeakResident();
// The same of another process of ours (the decoders), its peak since it started.
long long ResidentBytesOf(int pid);
long long PeakResidentBytesOf(int pid);

} // namespace bench
