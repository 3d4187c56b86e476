#pragma once
// Message boxes in Qt form: a question's button set and icon become a
// QMessageBox, and the button pressed becomes the question's answer. Texts come with "\r\n"
// line breaks and are shown with plain line breaks, never as rich text.
// GUI thread only.

#include <string>

#include <QMessageBox>
#include <QString>

#include "engine/job_window.h"

class QWidget;

namespace qtui {

// The caption of every message box the program shows.
inline constexpr const char* kMessageBoxCaption = "Orvandel";

QMessageBox::StandardButtons ButtonsFor(Buttons buttons);
QMessageBox::Icon IconFor(Icon icon);
// The answer of a pressed button; Cancel for a box closed without one.
Answer AnswerForButton(QMessageBox::StandardButton button);

// UTF-8 text with "\r\n" breaks as a widget's text.
QString FromText(const std::string& text);
// The lines a box shows of `text` (with "\n" breaks): all of them up to
// kMostShownLines; of a longer text (release notes, a long list of files)
// the first lines, "…" and the last kShownLastLines, where a question
// stands, so that the box stays within the screen and its buttons within
// reach. The box then offers the whole text as its details.
inline constexpr int kMostShownLines = 24;
inline constexpr int kShownLastLines = 3;
QString ShownPart(const QString& text);
// `text` for a widget that treats "&" as a mnemonic marker: a user's "&"
// stays an "&" instead of underlining the next letter.
QString EscapeMnemonics(const QString& text);

// Shows the question modally over `parent` and returns the answer.
Answer ShowMessageBox(QWidget* parent, const Question& question);

}  // namespace qtui
