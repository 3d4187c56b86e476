#pragma once
// The save dialog a job asks for (a disc image's file): the request's title,
// its filter pairs with the last one selected, its default extension added
// to a name typed without one, the proposed path, a question before an
// existing file is replaced, and a name in a missing folder refused with a
// warning (the dialog stays open). GUI thread only.

#include <string>

#include <QString>
#include <QStringList>

#include "engine/job_window.h"

class QWidget;

namespace qtui {

// The request's filter pairs as name filters ("description (pattern)"):
// ";" between patterns becomes a blank, and "*.*" -- every file where names
// carry an extension -- becomes "*", since a Linux file name need not have one.
QStringList NameFilters(const SaveFileRequest& request);

// Shows the dialog modally over `parent`, starting at `path` (a bare name
// starts in the current folder). True with the chosen path in `path`, or
// false with `path` unchanged.
bool AskSaveFile(QWidget* parent, const SaveFileRequest& request, std::string& path);

}  // namespace qtui
