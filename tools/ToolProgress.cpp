/*
 * Draws a one-line bar on standard error from the byte counts that readers or the writer report.
 * The position is finished plus current: the bytes of completed entries and those of the entry in
 * work. Begin sets the total, the callbacks move the counts, and Draw limits how often the line is
 * repainted.
 */
#include "ToolProgress.h"

#include <cstdio>

namespace {

const int kBarWidth = 30;
const std::chrono::milliseconds kRedrawInterval(100);

} // namespace

CToolProgress::CToolProgress(bool on) : enabled(on), shown(false), total(0), finished(0), current(0) {}

CToolProgress::~CToolProgress()
{
    Finish();
}

void CToolProgress::Begin(unsigned long long totalBytes)
{
    total = totalBytes;
    finished = 0;
    current = 0;
    Draw(true);
}

void CToolProgress::EntryDone(unsigned long long entryBytes)
{
    finished += entryBytes;
    current = 0;
    Draw(false);
}

void CToolProgress::Finish()
{
    if (enabled && shown) {
        // Returns to the first column and erases to the end of the line.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    shown = false;
}

void CToolProgress::OnStartFile(SKivFileInfo*, int*)
{
    current = 0;
}

void CToolProgress::OnProgress(long long bytesDone, int*)
{
    current = bytesDone > 0 ? static_cast<unsigned long long>(bytesDone) : 0;
    Draw(false);
}

int CToolProgress::OnWriteProgress(unsigned long long done, unsigned long long all)
{
    total = all;
    finished = done;
    current = 0;
    Draw(false);
    return 1;
}

void CToolProgress::Draw(bool force)
{
    if (!enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Capped at the total, so the bar cannot pass 100%.
    unsigned long long done = finished + current;
    if (done > total)
        done = total;
    const bool complete = total > 0 && done == total;
    if (!force && !complete && shown && now - lastDraw < kRedrawInterval)
        return;
    lastDraw = now;
    // With 50 of 200 bytes done this gives 25% and 50 * 30 / 200 = 7 filled cells. A total of 0
    // shows a full bar instead of dividing by zero.
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    const int filled = total ? static_cast<int>(done * kBarWidth / total) : kBarWidth;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f MiB", bar, percent, done / 1048576.0, total / 1048576.0);
    std::fflush(stderr);
    shown = true;
}
