#pragma once
// SIGTERM, SIGINT and SIGHUP close the viewer as its Exit command does, so
// that the page on show is remembered, even while a modal dialog is up (a
// logout must not hang on an error box): the dialogs are ended first,
// innermost first, and the window closes once the last one has returned.

class wxEventLoopSource;

// Installs the signal handlers and the event loop's watch on them; the watch,
// or null when it could not be set up (the signals then keep their default
// action, which ends the process at once).
wxEventLoopSource* CloseOnTerminate();
