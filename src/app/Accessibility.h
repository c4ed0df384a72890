// What keyboard users and screen readers need of every window, in one place:
// hints turned into the plain descriptions a screen reader speaks, and a
// shortcut's keys named in the hint of the control that has it.
#pragma once

#include <QKeySequence>
#include <QString>

class QWidget;

// The text of a hint in the tool tips' small HTML, as one plain line.
QString PlainHint(const QString& html);
// The hint with the shortcut's keys under it (the hint alone for none).
QString HintWithShortcut(const QString& html, const QKeySequence& keys);
// Every control under root (root too) whose description is still empty
// takes its tool tip's plain text as its description.
void DescribeControls(QWidget* root);
