/*
 * Runs a queue of pictures through ScreenBitmap on one worker thread. Submit adds a job, Run marks
 * it running, converts it with the lock released and marks it done, and Take hands the bitmap over
 * and removes the job. Only the GUI-side calls erase jobs, so a dropped job stays in the list
 * until one of them prunes it.
 */
#include "BitmapMaker.h"

#include <algorithm>

#include "PagePicture.h"

BitmapMaker::BitmapMaker(std::function<void()> notifyReady) : notify(std::move(notifyReady))
{
    // The renderer is made here, on the GUI thread, before the thread uses it.
    wxGraphicsRenderer::GetDefaultRenderer();
    // Started in the body, when the members that Run uses are all constructed.
    thread = std::thread([this] { Run(); });
}

BitmapMaker::~BitmapMaker()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    // Waits for a conversion in progress to end; jobs still queued are abandoned.
    thread.join();
}

void BitmapMaker::Submit(uint64_t tag, const wxImage& image, bool urgent)
{
    Job job;
    job.tag = tag;
    job.image = image;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (urgent) {
            // Before every job not yet started.
            auto at = std::find_if(jobs.begin(), jobs.end(), [](const Job& j) { return !j.running && !j.done; });
            // With A running and B, C queued, an urgent D gives A, D, B, C; a later urgent E goes
            // ahead of D.
            jobs.insert(at, std::move(job));
        } else {
            jobs.push_back(std::move(job));
        }
    }
    wake.notify_all();
}

bool BitmapMaker::Take(uint64_t& tag, wxGraphicsBitmap& bitmap)
{
    std::lock_guard<std::mutex> guard(lock);
    // After this, a job that is done is also not dropped, so Take never returns a bitmap that was
    // given up.
    Prune();
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        if (!it->done)
            continue;
        tag = it->tag;
        bitmap = it->bitmap;
        jobs.erase(it);
        return true;
    }
    return false;
}

void BitmapMaker::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    for (Job& job : jobs)
        job.dropped = true;
    Prune();
}

void BitmapMaker::Drop(uint64_t tag)
{
    std::lock_guard<std::mutex> guard(lock);
    for (Job& job : jobs)
        if (job.tag == tag)
            job.dropped = true;
    Prune();
}

bool BitmapMaker::IsIdle() const
{
    std::lock_guard<std::mutex> guard(lock);
    // A finished bitmap nobody has taken still counts as work; an empty list is idle.
    return std::all_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.dropped && !j.running; });
}

// Removes dropped jobs the thread is not reading (GUI thread, under the lock).
void BitmapMaker::Prune()
{
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.dropped && !j.running; }),
               jobs.end());
}

void BitmapMaker::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        auto next = jobs.end();
        // The predicate runs under the lock, so next is still valid when the job is marked below.
        wake.wait(guard, [this, &next] {
            next = std::find_if(jobs.begin(), jobs.end(), [](const Job& j) { return !j.running && !j.done && !j.dropped; });
            return stopping || next != jobs.end();
        });
        if (stopping)
            return;
        next->running = true;
        const uint64_t tag = next->tag;
        // A picture of its own over the same pixels: the job's picture and its
        // reference count stay the GUI thread's.
        const wxImage& source = next->image;
        wxImage view(source.GetWidth(), source.GetHeight(), source.GetData(), true);
        if (source.HasAlpha())
            view.SetAlpha(source.GetAlpha(), true);
        guard.unlock();
        wxGraphicsBitmap bitmap = ScreenBitmap(view);
        // Lets go of the borrowed pixels while the job is still marked running, which keeps Prune
        // from freeing them.
        view = wxImage();
        guard.lock();
        // Looked up again because Submit, Take or Prune may have moved the list's elements while
        // the lock was released. Only one job runs at a time, so a repeated tag cannot mislead it.
        auto it = std::find_if(jobs.begin(), jobs.end(), [tag](const Job& j) { return j.running && j.tag == tag; });
        if (it == jobs.end())
            continue;
        it->running = false;
        it->done = true;
        it->bitmap = bitmap;
        // Drops this thread's reference under the lock, before the GUI thread can take the job's
        // copy.
        bitmap = wxGraphicsBitmap();
        // notify runs unlocked, so it may call back into the maker without deadlock.
        guard.unlock();
        if (notify)
            notify();
        guard.lock();
    }
}
