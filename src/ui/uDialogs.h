#pragma once

#include <QString>

#include <optional>

class QWidget;

// Every message box, file or folder dialog and document start of the program goes through here,
// so tests can answer them without a modal loop.
class TDialogs
{
public:
    virtual ~TDialogs() = default;

    // One "OK" button each.
    virtual void Information(const QString& text) = 0;
    virtual void Warning(const QString& text) = 0;
    virtual void Error(const QString& text) = 0;
    // Yes/No with the warning icon; "No" is the default. True for "Yes".
    virtual bool Question(const QString& caption, const QString& text) = 0;

    // The chosen folder, or nothing when the operator cancels.
    virtual std::optional<QString> ChooseFolder(const QString& startFolder) = 0;
    // The dialog titled caption; filter in the form "web files (*.cob)|*.cob". The chosen file's
    // full path, or nothing.
    virtual std::optional<QString> OpenFile(const QString& caption, const QString& filter,
                                            const QString& initialFolder) = 0;

    // The path to save to, suggested as suggestedPath, or nothing when the operator cancels.
    virtual std::optional<QString> SaveFile(const QString& filter,
                                            const QString& suggestedPath) = 0;

    // Opens a document with the desktop's own handler; false when that could not be started.
    virtual bool OpenDocument(const QString& path) = 0;
};

// The dialogs in use: the real ones unless a test has put its own in place.
TDialogs& Dialogs();
// Puts dialogs in place (nullptr restores the real ones); the caller keeps ownership.
void SetDialogs(TDialogs* dialogs);

// "web files (*.cob)|*.cob" in the form Qt's file dialog takes: "web files (*.cob)".
QString QtFileFilter(const QString& filter);
