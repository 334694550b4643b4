#pragma once
// Makes the canvas's bitmaps on a thread of its own: turning a picture into
// the drawing surface's form takes longer than painting it many times, and
// the window must not wait for it.
//
// The maker holds each picture it is given until its bitmap is taken, and
// only the GUI thread copies or drops those pictures; its thread reads their
// pixels.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/graphics.h>
#include <wx/image.h>

class BitmapMaker
{
public:
    // notify runs on the maker's thread whenever a bitmap is ready.
    explicit BitmapMaker(std::function<void()> notify);
    ~BitmapMaker();
    BitmapMaker(const BitmapMaker&) = delete;
    BitmapMaker& operator=(const BitmapMaker&) = delete;

    // Queues a bitmap of image under tag; urgent ones go first.
    void Submit(uint64_t tag, const wxImage& image, bool urgent);
    // A finished bitmap, oldest first; false when none is ready. The bitmap
    // is invalid when the picture cannot be painted.
    bool Take(uint64_t& tag, wxGraphicsBitmap& bitmap);
    // Drops every bitmap queued, made or being made.
    void Clear();
    // Drops the bitmap of tag, queued, made or being made.
    void Drop(uint64_t tag);
    bool IsIdle() const;

private:
    struct Job
    {
        uint64_t tag = 0;
        wxImage image;
        bool running = false;
        bool done = false;
        bool dropped = false;
        wxGraphicsBitmap bitmap;
    };

    void Run();
    void Prune();

    std::function<void()> notify;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::vector<Job> jobs;
    bool stopping = false;
    std::thread thread;
};
