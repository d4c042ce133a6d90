#include "ui/uDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace {

void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    // Without an active window the parent is null, and the box stands on its own.
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

class TRealDialogs : public TDialogs
{
public:
    void Information(const QString& text) override
    {
        ShowBox(QMessageBox::Information, QStringLiteral("Information"), text);
    }
    void Warning(const QString& text) override
    {
        ShowBox(QMessageBox::Warning, QStringLiteral("Warning"), text);
    }
    void Error(const QString& text) override
    {
        ShowBox(QMessageBox::Critical, QStringLiteral("Error"), text);
    }
    bool Question(const QString& caption, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    std::optional<QString> ChooseFolder(const QString& startFolder) override
    {
        const QString folder =
            QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString(), startFolder);
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }
    std::optional<QString> OpenFile(const QString& caption, const QString& filter,
                                    const QString& initialFolder) override
    {
        const QString file = QFileDialog::getOpenFileName(QApplication::activeWindow(), caption,
                                                          initialFolder, QtFileFilter(filter));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    }
    std::optional<QString> SaveFile(const QString& filter, const QString& suggestedPath) override
    {
        const QString file = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(),
                                                          suggestedPath, QtFileFilter(filter));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    }
    bool OpenDocument(const QString& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

// Null means the real dialogs. The object is not owned: whoever sets it keeps it alive until
// SetDialogs is called again.
TDialogs* current = nullptr;

} // namespace

TDialogs& Dialogs()
{
    static TRealDialogs real;
    return current ? *current : real;
}

void SetDialogs(TDialogs* dialogs)
{
    current = dialogs;
}

// Turns "description|patterns" pairs into Qt's form: "Images|*.png;*.jpg|All|*.*" becomes "Images
// (*.png *.jpg);;All (*.*)".
QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Steps by pairs; a last description without patterns is left out, and an empty filter gives
    // an empty text.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        const QString patterns =
            QString(parts.at(i + 1)).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString shown = QLatin1Char('(') + patterns + QLatin1Char(')');
        // Qt takes the patterns from the parentheses, so they are added unless the description
        // already shows them in this form.
        entries.append(description.contains(shown) ? description
                                                   : description + QLatin1Char(' ') + shown);
    }
    return entries.join(QStringLiteral(";;"));
}
