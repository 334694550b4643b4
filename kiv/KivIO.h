#pragma once
// The archive library's byte stream and its memory-backed implementation.

class IKivIO
{
public:
    virtual ~IKivIO() {}
    // 1 when all `size` bytes were read / written, else 0.
    virtual int Read(void* buffer, unsigned size) = 0;
    virtual int Write(const void* buffer, unsigned size) = 0;
    // origin: 0 start, 1 current, 2 end. Returns the position after the move.
    virtual long long SetPos(long long offset, unsigned origin) = 0;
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

// A buffer sized once with SetSize and then filled; it never grows on Write.
class CKivMemIO : public IKivIO
{
public:
    CKivMemIO();
    ~CKivMemIO() override;

    int Read(void* buffer, unsigned size) override;
    int Write(const void* buffer, unsigned size) override;
    long long SetPos(long long offset, unsigned origin) override;
    long long GetPos() override;
    long long GetSize() override;
    int SetSize(int size) override;
    int Close() override;
    int IsEof() override;
    int SetFileTime(long time) override;
    int SetFileAttributes(unsigned attributes) override;
    int OpenFileToRead(const char* path) override;
    int OpenFileToRead(const wchar_t* path) override;
    int OpenFileToWrite(const char* path) override;
    int OpenFileToWrite(const wchar_t* path) override;

    // The bytes, still owned by the stream; null before the first SetSize.
    char* GetMemBuf() { return buffer; }
    int GetCapacity() const { return capacity; }

private:
    CKivMemIO(const CKivMemIO&) = delete;
    CKivMemIO& operator=(const CKivMemIO&) = delete;

    char* buffer;
    int capacity;
    int size;
    int pos;
    int writable;
};
