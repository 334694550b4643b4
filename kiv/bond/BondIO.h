#pragma once
// Byte stream of the Bond layer. Same operations and slot order as the
// archive library's stream, kept separate so this layer depends on nothing.
// Results: 1 success, 0 failure; positions and sizes are 64-bit.

class IBondIO
{
public:
    virtual ~IBondIO() {}
    // 1 only when all `size` bytes were read / written.
    virtual int Read(void* buffer, unsigned size) = 0;
    virtual int Write(const void* buffer, unsigned size) = 0;
    // whence: 0 from the start, 1 from the current position, 2 from the end.
    virtual long long SetPos(long long offset, unsigned whence) = 0;
    virtual long long GetPos() = 0;
    virtual long long GetSize() = 0;
    virtual int SetSize(int size) = 0;
    virtual int Close() = 0;
    virtual int IsEof() = 0;
    virtual int SetFileTime(long time) = 0;
    virtual int SetFileAttributes(unsigned attributes) = 0;
    virtual int OpenFileToRead(const char* path) = 0;
    virtual int OpenFileToRead(const wchar_t* path) = 0;
    virtual int OpenFileToWrite(const char* path) = 0;
    virtual int OpenFileToWrite(const wchar_t* path) = 0;
};

// Bytes left between the stream's position and its end; 0 when unknown.
// Readers bound every allocation by it so a hostile size cannot make them
// allocate more than the file holds.
inline unsigned long long BondIO_Remaining(IBondIO* io)
{
    long long pos = io->GetPos();
    long long size = io->GetSize();
    if (pos < 0 || size < pos)
        return 0;
    return (unsigned long long)(size - pos);
}
