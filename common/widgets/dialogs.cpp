// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs.h"

#include "requiredtextdialog.h"

#include <QApplication>
#include <QMessageBox>

namespace ostrev
{
namespace
{

// Error becomes QMessageBox::Critical. The trailing return covers values outside the enum.
QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Plain:
        return QMessageBox::NoIcon;
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

class MessageBoxDialogs : public Dialogs
{
  public:
    void message(QWidget *owner, Icon icon, const QString &caption, const QString &text) override
    {
        // Only message falls back to defaultCaption() for an empty caption; question shows its
        // caption as given.
        QMessageBox box(boxIcon(icon), caption.isEmpty() ? Dialogs::defaultCaption() : caption,
                        text, QMessageBox::Ok, owner);
        box.exec();
    }
    bool question(QWidget *owner, Icon icon, const QString &caption, const QString &text) override
    {
        QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, owner);
        // Anything but Yes, including No or Escape, counts as No.
        return box.exec() == QMessageBox::Yes;
    }
    std::optional<QString> requiredText(QWidget *owner, const QString &caption,
                                        const QString &label) override
    {
        RequiredTextDialog dialog(caption, label, owner);
        // A cancelled or closed dialog gives nothing; keeping the text non-empty is left to
        // RequiredTextDialog.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.text();
    }
};

// The installed object is not owned here; it must outlive its use until install(nullptr) restores
// the default.
Dialogs *g_installed = nullptr;
QString g_defaultCaption;

} // namespace

Dialogs &Dialogs::current()
{
    // Built on first use and used whenever nothing is installed.
    static MessageBoxDialogs standard;
    return g_installed ? *g_installed : standard;
}

void Dialogs::setDefaultCaption(const QString &caption)
{
    g_defaultCaption = caption;
}

QString Dialogs::defaultCaption()
{
    // Read at each call, so an empty caption follows the application name current at that moment.
    return g_defaultCaption.isEmpty() ? QApplication::applicationName() : g_defaultCaption;
}

void Dialogs::install(Dialogs *dialogs)
{
    g_installed = dialogs;
}

void RecordingDialogs::message(QWidget *, Icon icon, const QString &caption, const QString &text)
{
    // The owner is ignored; nothing is shown and no modal loop runs.
    shown.append({icon, caption, text});
}

bool RecordingDialogs::question(QWidget *, Icon icon, const QString &caption, const QString &text)
{
    shown.append({icon, caption, text});
    // Every question gets the same answer, Yes unless a test sets `answer` to false.
    return answer;
}

std::optional<QString> RecordingDialogs::requiredText(QWidget *, const QString &caption,
                                                      const QString &label)
{
    // Recorded with the Question icon and the label in the text slot, so texts() lists the prompt
    // as well.
    shown.append({Icon::Question, caption, label});
    if (!answer || typed.isEmpty())
        return std::nullopt;
    return typed;
}

QStringList RecordingDialogs::texts() const
{
    QStringList out;
    // In the order they were shown.
    for (const Shown &s : shown)
        out << s.text;
    return out;
}

} // namespace ostrev
