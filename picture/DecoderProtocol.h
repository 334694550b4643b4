#pragma once
// The messages between the decoder engine and a decoder process. Each one is
// a single datagram on a socket pair (SOCK_SEQPACKET); pixels and entry bytes
// travel in shared memory (memfd) whose descriptors ride along with the
// request. Both sides and the protocol fuzzer parse through the bounds-checked
// message reader, and the engine trusts nothing a decoder says: every size is
// checked against the request and the shared memory before a byte is copied.

#include "KivPictureKinds.h"
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "SandboxMessage.h"
#include "FitSize.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Wall-clock seconds a decoder may spend on one picture; generous enough for
// pictures of several hundred megapixels.
constexpr unsigned kDefaultDecodeSeconds = 20;

constexpr uint32_t kDecoderMagic = 0x384B5A44; // "DZK8"
// Longest message text a decoder may send.
constexpr uint32_t kDecoderMaxMessage = 4096;
// Largest datagram either side sends or accepts.
constexpr size_t kDecoderMaxDatagram = 8192;
// Entries and pictures must fit a wxImage, whose byte count is an int.
constexpr uint64_t kDecoderMaxBytes = 0x7FFFFFFF;
// The most answer memory an answer can fill: the picture's RGB and alpha
// planes and the fitted copy's RGB, each at its largest. A decoder cannot
// grow the answer memory past it.
constexpr uint64_t kDecoderMaxAnswerBytes = kDecoderMaxBytes + kDecoderMaxBytes / 3 + kDecoderMaxBytes;

enum class EDecoderMessage : uint32_t
{
    Hello = 1,   // decoder to engine: initialised and sandboxed, ready for requests
    Request = 2, // engine to decoder, with the entry bytes' descriptor (and new answer memory's)
    Answer = 3,  // decoder to engine: the answer memory holds what the header says
    Release = 4, // engine to decoder: give the answer memory back (idle)
};

// What a request asks for. The probes exist for tests: they make a decoder
// misbehave the ways a damaged picture could make it.
enum class EDecoderRequest : uint32_t
{
    Decode = 1,
    ProbeForbiddenCall = 2, // tries to open a file, then to make a socket
    ProbeCrash = 3,         // dies of a segmentation fault
    ProbeHang = 4,          // never answers
    ProbeLie = 5,           // answers with sizes the answer memory does not hold
    ProbeExecMapping = 6,   // maps memory that can be executed
    ProbeExecProtection = 7, // makes mapped memory executable
    ProbeGrowAnswer = 8,    // grows the answer memory past the largest answer
    ProbeWorkers = 9,       // runs more allocating worker threads at once than any codec gets
};

struct SDecoderRequest
{
    EDecoderRequest kind = EDecoderRequest::Decode;
    uint64_t size = 0;   // entry bytes at the start of the entry memory
    int32_t fitW = 0;    // fitted copy for this area; 0 x 0: none
    int32_t fitH = 0;
    bool wantImage = true;
    // A second descriptor rides along: the answer memory from now on, in
    // place of the one the decoder had. It stays until a Release.
    bool newAnswerMemory = false;
    // The fitted copy is made with the smooth filter when it shrinks.
    bool smooth = false;
    // The picture kind the entry's name gives: chooses the decoder only where
    // no signature in the bytes does.
    EPictureKind named = EPictureKind::None;
    // How the copy is sized for the area (fitW x fitH); the scale as
    // SViewFit has it.
    EViewFit fit = VIEW_FIT_WINDOW;
    double scale = 1;
    // Quarter turns clockwise, 0 to 3: the picture and its copy are turned.
    uint32_t turns = 0;
    // A picture with an embedded colour profile is converted to sRGB first.
    bool colourManaged = false;
    // The full picture only when it has at most this many pixels (0: any
    // number); a larger one stays with the decoder, which answers with its
    // size and makes regions of it.
    uint64_t imageLimit = 0;
    // In place of the fitted copy, a region of the view that draws the
    // picture (as turned) at viewW x viewH; regionW 0: none.
    int32_t viewW = 0;
    int32_t viewH = 0;
    int32_t regionX = 0;
    int32_t regionY = 0;
    int32_t regionW = 0;
    int32_t regionH = 0;
};

// The largest region side a request may ask for, and view side it may name.
constexpr int32_t kDecoderMaxRegionSide = 4096;
constexpr int32_t kDecoderMaxViewSide = 1 << 20;

struct SDecoderAnswerHead
{
    bool ok = false;
    int32_t width = 0;   // the full picture's size as turned (when ok)
    int32_t height = 0;
    bool imageSent = false; // the full picture's RGB pixels open the answer memory
    bool hasAlpha = false;  // ... followed by its alpha plane
    int32_t fitW = 0;       // then the fitted copy's RGB pixels; 0 x 0: none
    int32_t fitH = 0;
    std::string message; // the toolkit's message, UTF-8
};

// Where each part lies in the answer memory.
struct SDecoderAnswerLayout
{
    size_t imageOffset = 0;
    size_t imageBytes = 0;
    size_t alphaOffset = 0;
    size_t alphaBytes = 0;
    size_t fitOffset = 0;
    size_t fitBytes = 0;
    size_t total = 0;
};

std::vector<unsigned char> WriteDecoderHello();
bool ReadDecoderHello(const unsigned char* bytes, size_t size);

std::vector<unsigned char> WriteDecoderRequest(const SDecoderRequest& request);
bool ReadDecoderRequest(const unsigned char* bytes, size_t size, SDecoderRequest& out);

std::vector<unsigned char> WriteDecoderRelease();
bool ReadDecoderRelease(const unsigned char* bytes, size_t size);

std::vector<unsigned char> WriteDecoderAnswer(const SDecoderAnswerHead& head);
bool ReadDecoderAnswer(const unsigned char* bytes, size_t size, SDecoderAnswerHead& out);

// False when the sizes cannot be laid out within kDecoderMaxBytes per part.
bool DecoderAnswerLayout(const SDecoderAnswerHead& head, SDecoderAnswerLayout& out);

// Whether the answer carries the full picture of width x height.
bool DecoderSendsImage(const SDecoderRequest& request, int width, int height);

// The copy's size for a picture of width x height (as turned): the region's,
// or what the view computation gives for the request's area, fit and scale,
// 0 x 0 when there is none.
void DecoderFitSize(const SDecoderRequest& request, int width, int height, int& fitW, int& fitH);

// The engine's check of a parsed answer against its request (the picture was
// asked for or not, the fitted copy has the size the fit computation gives)
// and the answer memory's size; then the pictures are copied out of memory.
// False: the decoder broke the protocol, nothing is filled in.
bool UnpackDecoderAnswer(const SDecoderAnswerHead& head, const SDecoderRequest& request,
                         const unsigned char* memory, size_t memorySize, wxSize& size, wxImage& image,
                         wxImage& fitImage);
