#pragma once
// The magnifier's pictures, made by the decoders while the GUI thread goes
// on: each page on show is ordered at real size, turned as the view is, its
// entry read on the reading thread (EntryReader). A picture the window may
// hold comes whole. A larger one stays with the decoder that made it, which
// cuts the pieces the lens lies over, as it cuts a tiled page's tiles: the
// window holds only a few pieces of it.
//
// The answers come on a channel of the decoders of their own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

#include "DecoderEngine.h"

class LensPictures
{
public:
    // Part 0: the page (a spread's earlier one); 1: a spread's later one.
    static const int kParts = 2;
    // Pieces are squares of this side in picture pixels, the last ones of a
    // row or column cut to the picture; a lens lies over four at most.
    static const int kPieceSide = 512;
    // Pieces kept at most of a part: those the lens lies over and a few it
    // has just left.
    static const size_t kMaxPieces = 12;

    // Has a page's entry read and order submitted with its bytes to the
    // decoders, or answered as failed through them; false with the reason
    // when it cannot be ordered at all (then no answer comes).
    using Reader = std::function<bool(int page, const SDecodeOrder& order, wxString& why)>;
    // Drops an order whose entry is not read yet.
    using Canceller = std::function<void(uint64_t tag)>;
    using PageKindOf = std::function<EPictureKind(int page)>;

    enum class State
    {
        None,   // neither given nor ordered since Forget
        Coming, // on its way from the decoders
        Ready,  // whole or in pieces
        Failed, // no page there, or none of its pages decodes
    };

    // notify runs on another thread whenever an answer is ready; it is never
    // called once this is gone.
    explicit LensPictures(std::function<void()> notify);
    ~LensPictures();
    LensPictures(const LensPictures&) = delete;
    LensPictures& operator=(const LensPictures&) = delete;

    // The decoders to order from; null lets go of them.
    void SetDecoders(CDecoderEngine* engine);
    void SetReader(Reader reader, Canceller cancel, PageKindOf kindOf);

    // Forgets every picture and order: the view shows other pages.
    void Forget();
    // The part's full picture is picture (the canvas has it); an invalid one
    // fails the part.
    void Use(int part, const wxImage& picture);
    // What a part's picture is made of: the first of pages that decodes
    // (entries: theirs), turned by quarter turns.
    struct Source
    {
        std::vector<int> pages;
        std::vector<int> entries;
        int turns = 0;
        bool colourManaged = false;

        bool operator==(const Source& other) const
        {
            return pages == other.pages && entries == other.entries && turns == other.turns &&
                   colourManaged == other.colourManaged;
        }
    };
    // Orders the part's picture, unless it has it or it is on its way. No
    // pages: the part fails.
    void Order(int part, const Source& source);

    State StateOf(int part) const;
    // The picture's size as turned, once Ready.
    wxSize SizeOf(int part) const;
    // Hands draw the pictures that lie over area (picture pixels) with where
    // their top left is, and orders the pieces missing there; true when
    // nothing is missing.
    bool Draw(int part, const wxRect& area, const std::function<void(const wxImage&, const wxPoint&)>& draw);

    // Takes the answers that came, on the GUI thread after notify; true when
    // something changed.
    bool TakeAnswers();

    size_t GetBytes() const;

private:
    using Cell = std::pair<int, int>;
    struct Relay
    {
        std::mutex lock;
        std::function<void()> notify;
        void Call();
    };
    struct Part
    {
        State state = State::None;
        Source source;
        std::vector<int> pages; // still to try, the one ordered first
        uint64_t tag = 0;  // the order of the picture
        uint64_t keep = 0; // what its decoder keeps it under
        // The page's entry, from the answer: its pieces are ordered from it.
        std::shared_ptr<const EntryMemory> entry;
        wxSize size;
        wxImage whole;
        std::map<Cell, wxImage> pieces;
        std::vector<Cell> failed;
        wxPoint centre; // of the area last drawn
    };
    struct Piece
    {
        int part;
        Cell cell;
    };

    void OrderFirst(int index);
    void TakePicture(int index, const SDecodeAnswer& answer);
    void TakePiece(const Piece& piece, const SDecodeAnswer& answer);
    wxRect CellRect(const Part& part, const Cell& cell) const;
    void OrderPiece(int index, const Cell& cell);
    void CancelPieces(int index, int col0, int row0, int col1, int row1);
    void Trim(Part& part);
    void Cancel(uint64_t tag);
    void Drop(int index);

    std::shared_ptr<Relay> relay;
    CDecoderEngine* decoders = nullptr;
    Reader reader;
    Canceller cancel;
    PageKindOf kindOf;
    Part parts[kParts];
    std::map<uint64_t, Piece> pieceOrders;
};
