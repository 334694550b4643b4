#pragma once
// Work begun before the window is built: the decoder processes, started in
// main() while the toolkit starts, and the decoding of the first page of the
// book given at start, so that it is under way while the window is being
// built. The page engine takes both over when it starts.

#include <cstdint>
#include <memory>

class CDecoderEngine;
class CRemoteArchive;
class EntryMemory;
class wxString;

namespace EarlyStart
{

// Starts one of the decoders the settings file asks for (by default one a
// core, at most four), or takes the one zk8v started and handed over; the
// page engine starts the others when it first reads pages ahead.
void Begin();
// Opens book as the window will and has the decoders decode the page it
// will open at, keeping the picture for the order that fits it; the book is
// read on a thread of its own. Does nothing when the decoders did not start
// or the page cannot be read.
void OrderFirstPage(const wxString& book);
// The book opened there, for the window's open of the same book (as given)
// to take over instead of starting a reader of its own; null for any other
// book, when it did not open or when it was taken. Waits for the thread;
// may be called from another.
std::shared_ptr<CRemoteArchive> TakeOpenedBook(const wxString& book);

struct SFirstPage
{
    uint64_t tag = 0; // the order's tag; 0: no order for that page
    std::shared_ptr<const EntryMemory> entry; // the bytes it was made from
};
// That order when it was for entry of book (its full path); forgets it
// either way, and lets go a book opened there that was not taken. Waits
// for the thread.
SFirstPage TakeFirstPage(const wxString& book, int entry);
// What Begin started; null when it did not run or nothing could start.
std::unique_ptr<CDecoderEngine> TakeDecoders();

} // namespace EarlyStart
