#pragma once
// What the canvas needs of the window it sits in: its keys and wheel turns
// run as commands there, pictures for a new mode or area are asked for there,
// and pictures loaded on the canvas itself are decoded by its decoders.

class CDecoderEngine;
class wxKeyEvent;
class wxMouseEvent;

class CanvasHost
{
public:
    // Runs the command of a key that reached the canvas; skips the event
    // when it has none.
    virtual void RunKey(wxKeyEvent& event, bool onCanvas) = 0;
    virtual void OnMouseWheel(wxMouseEvent& event) = 0;
    // The canvas lost what its mode or area needs of the picture on show.
    virtual void PictureNeeded() = 0;
    virtual CDecoderEngine& Decoders() = 0;

protected:
    ~CanvasHost() = default;
};
