// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace ostrev
{

// Every message box of the programs goes through here, so that tests can
// answer them without a modal loop.
class Dialogs
{
  public:
    enum class Icon { Plain, Information, Warning, Error, Question };
    virtual ~Dialogs() = default;
    virtual void message(QWidget *owner, Icon icon, const QString &caption,
                         const QString &text) = 0;
    // Yes/No question; true for Yes.
    virtual bool question(QWidget *owner, Icon icon, const QString &caption,
                          const QString &text) = 0;
    // Asks for a text that may not be left empty; nothing when cancelled.
    virtual std::optional<QString> requiredText(QWidget *owner, const QString &caption,
                                                const QString &label) = 0;

    // The one in use (QMessageBox based unless a test installed another).
    static Dialogs &current();
    static void install(Dialogs *dialogs); // nullptr: back to the default
    // Caption of a message without one of its own (the program's title).
    static void setDefaultCaption(const QString &caption);
    static QString defaultCaption();
};

// Records what would have been shown and answers questions as told.
class RecordingDialogs : public Dialogs
{
  public:
    struct Shown {
        Icon icon;
        QString caption;
        QString text;
    };
    void message(QWidget *, Icon icon, const QString &caption, const QString &text) override;
    bool question(QWidget *, Icon icon, const QString &caption, const QString &text) override;
    // Records the label; gives `typed` when `answer` is true and it is not
    // empty (an empty one stands for "Cancel").
    std::optional<QString> requiredText(QWidget *, const QString &caption,
                                        const QString &label) override;

    QList<Shown> shown;
    bool answer = true;
    QString typed = QStringLiteral("test");
    QStringList texts() const;
};

} // namespace ostrev
