#pragma once
// The progress bar of long work, drawn on standard error only when it is a
// terminal. Archive readers drive it through IKivProgress (bytes of the
// current entry), the ZK8 writer through its own callback (bytes of the book).

#include <chrono>

#include "KivDef.h"
#include "BondZK8Writer.h"

class CToolProgress : public IKivProgress, public IBondZK8WriteProgress
{
public:
    explicit CToolProgress(bool enabled);
    ~CToolProgress() override;

    bool IsEnabled() const { return enabled; }
    void Begin(unsigned long long totalBytes);
    // An entry is finished: its bytes count as done, whatever the reader said.
    void EntryDone(unsigned long long entryBytes);
    // Clears the bar so that what follows starts on a clean line.
    void Finish();

    void OnStartFile(SKivFileInfo* entry, int* cancel) override;
    void OnProgress(long long bytesDone, int* cancel) override;
    int OnWriteProgress(unsigned long long done, unsigned long long total) override;

private:
    CToolProgress(const CToolProgress&) = delete;
    CToolProgress& operator=(const CToolProgress&) = delete;

    void Draw(bool force);

    bool enabled;
    bool shown;
    unsigned long long total;
    unsigned long long finished;
    unsigned long long current;
    std::chrono::steady_clock::time_point lastDraw;
};
