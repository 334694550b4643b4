/*
 * Turns one archive entry into a PNG file. Tool_Render extracts the entry into memory, describes
 * the wanted result in an SDecodeOrder, has Tool_DecodePicture run it through a CDecoderEngine,
 * and passes the resulting image to Tool_WritePicture. Each step reports its own failure and ends
 * the command with 1.
 */
#include "ToolRender.h"

#include <wx/init.h>
#include <wx/log.h>

#include "ToolArchive.h"

bool Tool_DecodePicture(const SDecodeOrder& order, const SToolDecodeLimits& limits, SDecodeAnswer& answer,
                        const std::string& file, const std::string& entry, ToolDecoderStarted started)
{
    CDecoderEngine engine;
    // Limits are set before Start, so they are known when the decoder is launched.
    if (limits.seconds)
        engine.SetTimeLimit(limits.seconds);
    if (limits.addressSpace)
        engine.SetMemoryLimit(limits.addressSpace);
    if (!engine.Start(1)) {
        Tool_Report(CDecoderEngine::DefaultProgram().ToStdString(), "", "cannot start the picture decoder");
        return false;
    }
    if (started)
        for (int pid : engine.GetDecoderPids())
            started(pid);
    if (!engine.DecodeNow(order, answer)) {
        Tool_Report(file, entry, "cannot decode the picture");
        return false;
    }
    return true;
}

bool Tool_WritePicture(wxImage& picture, const std::string& target)
{
    // Transparency and mask are both dropped, so that the colour type and bit depth set below give
    // three 8-bit channels. This changes the caller's image, hence the non-const reference.
    if (picture.HasAlpha())
        picture.ClearAlpha();
    picture.SetMask(false);
    picture.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_COLOUR);
    picture.SetOption(wxIMAGE_OPTION_PNG_BITDEPTH, 8);
    if (!picture.SaveFile(wxString(target.c_str(), *wxConvFileName), wxBITMAP_TYPE_PNG)) {
        Tool_Report(target, "", "cannot write the picture");
        return false;
    }
    return true;
}

int Tool_Render(const SToolArgs& args, int fitW, int fitH)
{
    // Declared first so that it is destroyed last, after the archive and the images that use the
    // library.
    wxInitializer initializer;
    if (!initializer.IsOk()) {
        Tool_Report("", "", "cannot start the image library");
        return 1;
    }
    wxInitAllImageHandlers();
    // The toolkit's own messages would duplicate our error lines.
    wxLogNull noToolkitMessages;

    CToolArchive archive;
    if (!archive.Open(args.operands[0], args, true))
        return 1;
    const int index = archive.ResolveEntry(args.operands[1]);
    if (index < 0)
        return 1;
    CKivMemIO memory;
    const SKivFileInfo* entry = archive.ExtractReported(index, &memory);
    if (!entry)
        return 1;
    const std::string name = archive.EntryName(entry);
    SDecodeOrder order;
    // Points into the memory stream without copying, so the stream must stay open until decoding
    // has returned; it is closed only after that.
    order.bytes = reinterpret_cast<const unsigned char*>(memory.GetMemBuf());
    order.size = entry->uncompressedSize ? size_t(memory.GetSize()) : 0;
    order.fitArea = fitW > 0 ? wxSize(fitW, fitH) : wxSize(0, 0);
    // Either the fitted copy or the full image is asked for, and the choice of out below must test
    // fitW the same way.
    order.wantImage = fitW <= 0;
    order.smooth = args.smooth;
    order.named = entry->fileNameW ? Kiv_PictureKindOfName(entry->fileNameW) : EPictureKind::None;
    order.colourManaged = args.colourManaged;
    SDecodeAnswer answer;
    if (!Tool_DecodePicture(order, {}, answer, archive.Path(), name))
        return 1;
    // A profile that cannot be used leaves the picture as decoded: said, not failed.
    if (args.colourManaged && !answer.message.empty())
        Tool_Report(archive.Path(), name, std::string(answer.message.utf8_str()));
    memory.Close();

    wxImage out = fitW > 0 ? answer.fitImage : answer.image;
    if (!out.IsOk()) {
        Tool_Report(archive.Path(), name, fitW > 0 ? "cannot fit the picture" : "cannot decode the picture");
        return 1;
    }
    if (!Tool_WritePicture(out, args.Get("o")))
        return 1;
    // The status can be 1 even though the picture has been written, when the archive has an open
    // error to report.
    return archive.ReportOpenError() ? 1 : 0;
}
