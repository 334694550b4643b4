#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <functional>

#include "BondChunk.h"
#include "BondTestUtil.h"

using namespace bondtest;

namespace {

// Quiets the expected diagnostic lines of failing reads.
struct QuietStderr
{
    QuietStderr() { testing::internal::CaptureStderr(); }
    ~QuietStderr() { testing::internal::GetCapturedStderr(); }
};

std::string CaptureDiag(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

Bytes Nested(int levels)
{
    Bytes b = Chunk("LEAF");
    for (int i = 1; i < levels; i++)
        b = Chunk("NEST", {}, {b});
    return b;
}

struct ReadCase
{
    const char* what;
    Bytes bytes;
    bool ok;
};

class ChunkReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ChunkReadTable, OutcomeAndPosition)
{
    const ReadCase& c = GetParam();
    QuietStderr quiet;
    CMemBondIO io(c.bytes);
    CBondChunk chunk;
    EXPECT_EQ(chunk.ReadChunk(&io), c.ok ? 1 : 0) << c.what;
    if (c.ok) {
        EXPECT_EQ(io.GetPos(), (long long)c.bytes.size()) << c.what;
        EXPECT_EQ(chunk.GetChunkTotalSize(), (long long)c.bytes.size()) << c.what;
    }
}

const uint32_t kHuge = 0xFFFFFFF0u;

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkReadTable,
    testing::Values(
        ReadCase{"empty chunk is 16 bytes", Chunk("EMPT"), true},
        ReadCase{"zero-size attribute counts 8 bytes", Chunk("ZATT", {Attr("NONE", {})}), true},
        ReadCase{"A=20 holding 8+12", RawChunk("AT20", 20, 0, 0, Attr("TWLV", Bytes(12, 1))), true},
        ReadCase{"A=20 holding 8+16 runs past the block",
                 RawChunk("AT20", 20, 0, 0, Attr("SXTN", Bytes(16, 1))), false},
        ReadCase{"A=4 cannot hold a record header", RawChunk("AT04", 4, 0, 0, U32(Code("ABCD"))), false},
        ReadCase{"attribute id 0", RawChunk("ID00", 12, 0, 0, Bytes{0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}),
                 false},
        ReadCase{"attribute claiming more than the file",
                 RawChunk("HUGE", kHuge, 0, 0, [] { Bytes b = U32(Code("BIGA")); Append(b, U32(kHuge - 8)); return b; }()),
                 false},
        ReadCase{"data block claiming more than the file", RawChunk("DATA", 0, 0, kHuge, Bytes(8, 0)), false},
        ReadCase{"data block one byte short", RawChunk("DATA", 0, 0, 5, Bytes(4, 7)), false},
        ReadCase{"child running past the sub-chunk block",
                 RawChunk("PRNT", 0, 20, 0, [] { Bytes b = Chunk("KID1"); Append(b, Chunk("KID2", {}, {}, Bytes(8, 1))); return b; }()),
                 false},
        ReadCase{"sizes that wrap in 32 bits",
                 RawChunk("PRNT", 0, 32, 0, [] { Bytes b = RawChunk("WRAP", 0, 0xFFFFFFF0u, 0x20, {}); b.resize(32); return b; }()),
                 false},
        ReadCase{"data in every part",
                 Chunk("FULL", {Attr("ONE ", U32(1)), Attr("TWO ", Text16(L"ab"))},
                       {Chunk("SUB1", {}, {}, Bytes(3, 9)), Chunk("SUB2", {Attr("X   ", {})})}, Bytes(5, 2)),
                 true},
        ReadCase{"nesting at the limit", Nested(BOND_MAX_DEPTH + 1), true},
        ReadCase{"nesting one past the limit", Nested(BOND_MAX_DEPTH + 2), false}),
    [](const testing::TestParamInfo<ReadCase>& info) { return "case" + std::to_string(info.index); });

TEST(BondChunkRead, VeryDeepTreeFailsWithoutExhaustingTheStack)
{
    const int levels = 200000;
    // Headers only: each level's sub-chunk block is the rest of the file.
    Bytes b;
    b.reserve(levels * 16);
    for (int i = 0; i < levels; i++) {
        uint32_t rest = (uint32_t)((levels - 1 - i) * 16);
        Append(b, RawChunk("DEEP", 0, rest, 0, {}));
    }
    CMemBondIO io(b);
    CBondChunk chunk;
    QuietStderr quiet;
    EXPECT_EQ(chunk.ReadChunk(&io), 0);
}

TEST(BondChunkRead, ChildrenBeforeAFailingChildStay)
{
    Bytes body = Chunk("KID1");
    Append(body, Chunk("KID2", {Attr("A   ", U32(5))}));
    Append(body, RawChunk("KID3", 0, 0, 100, Bytes(4, 0)));
    CMemBondIO io(RawChunk("PRNT", 0, (uint32_t)body.size(), 0, body));
    CBondChunk chunk;
    QuietStderr quiet;
    EXPECT_EQ(chunk.ReadChunk(&io), 0);
    ASSERT_EQ(chunk.GetSubChunkCount(), 2);
    EXPECT_EQ(chunk.GetSubChunk(1)->GetChunkName(), Code("KID2"));
}

TEST(BondChunkRead, EveryTruncationFailsAndEveryReadFailureIsReported)
{
    Bytes full = Chunk("ROOT", {Attr("VERS", U32(7))},
                       {Chunk("HEAD", {Attr("NAME", Text16(L"xyz"))}, {Chunk("LIST")}), Chunk("DATA", {}, {}, Bytes(10, 3))},
                       Bytes(2, 1));
    QuietStderr quiet;
    for (size_t len = 0; len < full.size(); len++) {
        CMemBondIO io(Bytes(full.begin(), full.begin() + (long)len));
        CBondChunk chunk;
        EXPECT_EQ(chunk.ReadChunk(&io), 0) << "truncated at " << len;
    }
    for (size_t after = 0; after < full.size(); after++) {
        CMemBondIO io(full);
        io.failAfter = after;
        CBondChunk chunk;
        EXPECT_EQ(chunk.ReadChunk(&io), 0) << "read fails after " << after;
    }
    CMemBondIO io(full);
    CBondChunk chunk;
    EXPECT_EQ(chunk.ReadChunk(&io), 1);
}

TEST(BondChunkRead, StepsLeaveTheStreamAtTheBlockBoundaries)
{
    Bytes b = Chunk("ROOT", {Attr("VERS", U32(1))}, {Chunk("HEAD")}, Bytes(4, 1));
    CMemBondIO io(b);
    CBondChunk chunk;
    ASSERT_EQ(chunk.ReadChunkHeader(&io), 1);
    ASSERT_EQ(chunk.ReadChunkAttr(&io), 1);
    EXPECT_EQ(io.GetPos(), 16 + 12);
    ASSERT_EQ(chunk.ReadSubChunk(&io), 1);
    EXPECT_EQ(io.GetPos(), 16 + 12 + 16);
    ASSERT_EQ(chunk.ReadData(&io), 1);
    EXPECT_EQ(io.GetPos(), (long long)b.size());
    EXPECT_EQ(chunk.GetData()[3], 1);
}

TEST(BondChunkLookup, AttributesBySizeAndOrder)
{
    CMemBondIO io(Chunk("ROOT", {Attr("VERS", Bytes{1, 2}), Attr("DUPL", U32(1)), Attr("DUPL", U32(2))}));
    CBondChunk c;
    ASSERT_EQ(c.ReadChunk(&io), 1);

    unsigned v = 99;
    std::string diag = CaptureDiag([&] { EXPECT_EQ(c.GetAttributeDWORD(Code("VERS"), &v), 0); });
    EXPECT_NE(diag.find("assert at:"), std::string::npos);
    EXPECT_EQ(v, 99u);
    diag = CaptureDiag([&] { EXPECT_EQ(c.GetAttributeDWORD(Code("MISS"), &v), 0); });
    EXPECT_EQ(diag, "");

    EXPECT_EQ(c.GetAttributeDWORD(Code("DUPL"), &v), 1);
    EXPECT_EQ(v, 1u);
    unsigned three = 3;
    ASSERT_EQ(c.SetAttribute(Code("DUPL"), &three), 1);
    EXPECT_EQ(c.GetAttributeDWORD(Code("DUPL"), &v), 1);
    EXPECT_EQ(v, 3u);
    c.CalcChunkSize();
    EXPECT_EQ(c.GetChunkHeader().attrSize, 10u + 12 + 12);
}

TEST(BondChunkLookup, TextAttributes)
{
    Bytes odd = Text16(L"AB");
    odd.push_back('C');
    Bytes zero = Text16(L"a/b.jpg");
    Append(zero, Bytes{0, 0, 'x', 0, 'y', 0});
    CMemBondIO io(Chunk("ROOT", {Attr("TWO ", Text16(L"AB")), Attr("ODD ", odd), Attr("ZERO", zero), Attr("EMPT", {})}));
    CBondChunk c;
    ASSERT_EQ(c.ReadChunk(&io), 1);

    wchar_t buf[16];
    EXPECT_EQ(c.GetAttributeStr(Code("TWO "), buf, 3), 1);
    EXPECT_STREQ(buf, L"AB");
    EXPECT_EQ(c.GetAttributeStr(Code("TWO "), buf, 2), 0);
    EXPECT_EQ(c.GetAttributeStr(Code("ODD "), buf, 16), 1);
    EXPECT_STREQ(buf, L"AB");
    EXPECT_EQ(c.GetAttributeStr(Code("ZERO"), buf, 16), 1);
    EXPECT_STREQ(buf, L"a/b.jpg");
    EXPECT_EQ(c.GetAttributeStr(Code("EMPT"), buf, 1), 1);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(c.GetAttributeStr(Code("EMPT"), buf, 0), 0);
}

TEST(BondChunkBuild, WideTextIsStoredAsUtf16)
{
    CBondChunk c;
    c.CreateChunk(Code("ROOT"));
    ASSERT_EQ(c.SetAttribute(Code("TEXT"), L"A\u00e9\U0001F600"), 1);
    SBondChunkAttr* a = c.FindAttribute(Code("TEXT"));
    ASSERT_NE(a, nullptr);
    Bytes want{'A', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(Bytes(a->data, a->data + a->size), want);
}

TEST(BondChunkBuild, SubChunkPositions)
{
    CBondChunk c;
    c.CreateChunk(Code("ROOT"));
    ASSERT_EQ(c.SetAttribute(Code("SIXT"), Bytes(16, 0).data(), 16), 1);
    CBondChunk* a = new CBondChunk;
    a->CreateChunk(Code("KIDA"));
    a->SetData((unsigned char*)calloc(1, 7), 7);
    CBondChunk* b = new CBondChunk;
    b->CreateChunk(Code("KIDB"));
    c.AddSubChunk(a);
    c.AddSubChunk(b);
    EXPECT_EQ(c.GetChunkHeader().attrSize, 24u);
    EXPECT_EQ(c.GetSubChunkPosition(0), 40);
    EXPECT_EQ(c.GetSubChunkPosition(1), 40 + 23);
    EXPECT_EQ(c.GetSubChunkPosition(b), 40 + 23);
    CBondChunk stranger;
    std::string diag = CaptureDiag([&] {
        EXPECT_EQ(c.GetSubChunkPosition(&stranger), 0);
        EXPECT_EQ(c.GetSubChunkPosition(2), 0);
    });
    EXPECT_NE(diag.find("assert at:"), std::string::npos);
    EXPECT_EQ(c.FindSubChunk(Code("KIDB")), b);
    EXPECT_EQ(c.GetSubChunk(5), nullptr);
}

TEST(BondChunkWrite, BuiltTreeWritesTheBuilderBytesAndReadsBack)
{
    CBondChunk root;
    root.CreateChunk(Code("ROOT"));
    unsigned one = 1;
    root.SetAttribute(Code("VERS"), &one);
    root.SetAttribute(Code("EMPT"), nullptr, 0);
    CBondChunk* head = new CBondChunk;
    head->CreateChunk(Code("HEAD"));
    head->SetAttribute(Code("NAME"), L"xy");
    CBondChunk* list = new CBondChunk;
    list->CreateChunk(Code("LIST"));
    head->AddSubChunk(list);
    root.AddSubChunk(head);
    unsigned char* data = (unsigned char*)malloc(3);
    memcpy(data, "abc", 3);
    root.SetData(data, 3);
    // Changed after being added: only CalcChunkSize on the root makes it right.
    list->SetAttribute(Code("LATE"), &one);
    root.CalcChunkSize();

    CMemBondIO out;
    ASSERT_EQ(root.WriteChunk(&out), 1);
    Bytes want = Chunk("ROOT", {Attr("VERS", U32(1)), Attr("EMPT", {})},
                       {Chunk("HEAD", {Attr("NAME", Text16(L"xy"))}, {Chunk("LIST", {Attr("LATE", U32(1))})})},
                       Bytes{'a', 'b', 'c'});
    EXPECT_EQ(out.GetBytes(), want);

    CMemBondIO in(want);
    CBondChunk back;
    ASSERT_EQ(back.ReadChunk(&in), 1);
    EXPECT_EQ(back.GetChunkHeader().attrSize, root.GetChunkHeader().attrSize);
    EXPECT_EQ(back.GetChunkHeader().subChunkSize, root.GetChunkHeader().subChunkSize);
    EXPECT_EQ(back.GetChunkHeader().dataSize, 3u);
    CMemBondIO again;
    ASSERT_EQ(back.WriteChunk(&again), 1);
    EXPECT_EQ(again.GetBytes(), want);
}

TEST(BondChunkWrite, RefusesWhatTheEncodingCannotHold)
{
    CBondChunk c;
    c.CreateChunk(Code("BIG "));
    c.GetChunkHeader().dataSize = 0xFFFFFFF0u;
    c.GetChunkHeader().attrSize = 0x10;
    CMemBondIO out;
    QuietStderr quiet;
    EXPECT_EQ(c.WriteChunk(&out), 0);
    EXPECT_TRUE(out.GetBytes().empty());
    SBondChunkAttr zero;
    EXPECT_EQ(zero.Write(&out), 0);
}

TEST(BondChunkBuild, ClearAndCreate)
{
    CMemBondIO io(Chunk("ROOT", {Attr("A   ", U32(1))}, {Chunk("SUB ")}, Bytes(2, 1)));
    CBondChunk c;
    ASSERT_EQ(c.ReadChunk(&io), 1);
    c.CreateChunk(Code("NEW "));
    EXPECT_EQ(c.GetChunkName(), Code("NEW "));
    EXPECT_EQ(c.GetSubChunkCount(), 0);
    EXPECT_EQ(c.FindAttribute(Code("A   ")), nullptr);
    EXPECT_EQ(c.GetChunkTotalSize(), 16);
}

}  // namespace
