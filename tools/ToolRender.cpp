#include "ToolRender.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "DecoderEngine.h"
#include "ToolArchive.h"

int Tool_Render(const SToolArgs& args, int fitW, int fitH)
{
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
    const int size = entry->uncompressedSize ? static_cast<int>(memory.GetSize()) : 0;
    // Decoded the way the viewer decodes: in a sandboxed decoder process,
    // which also makes the fitted copy.
    CDecoderEngine engine;
    if (!engine.Start(1)) {
        Tool_Report(CDecoderEngine::DefaultProgram().ToStdString(), "", "cannot start the picture decoder");
        return 1;
    }
    SDecodeOrder order;
    order.bytes = reinterpret_cast<const unsigned char*>(memory.GetMemBuf());
    order.size = size_t(size);
    order.fitArea = fitW > 0 ? wxSize(fitW, fitH) : wxSize(0, 0);
    order.wantImage = fitW <= 0;
    SDecodeAnswer answer;
    if (!engine.DecodeNow(order, answer)) {
        Tool_Report(archive.Path(), name, "cannot decode the picture");
        return 1;
    }
    memory.Close();
    engine.Stop();

    wxImage out = fitW > 0 ? answer.fitImage : answer.image;
    if (!out.IsOk()) {
        Tool_Report(archive.Path(), name, fitW > 0 ? "cannot fit the picture" : "cannot decode the picture");
        return 1;
    }
    // Plain RGB, as the viewer paints it.
    if (out.HasAlpha())
        out.ClearAlpha();
    out.SetMask(false);
    out.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_COLOUR);
    out.SetOption(wxIMAGE_OPTION_PNG_BITDEPTH, 8);
    const std::string& target = args.Get("o");
    if (!out.SaveFile(wxString(target.c_str(), *wxConvFileName), wxBITMAP_TYPE_PNG)) {
        Tool_Report(target, "", "cannot write the picture");
        return 1;
    }
    return archive.ReportOpenError() ? 1 : 0;
}
