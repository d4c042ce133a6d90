#pragma once

#include "ui/uDialogs.h"

#include <QStringList>
#include <QVector>

// A strict stand-in for the dialog seam: each box or dialog the code shows must have been
// expected with its answer; anything else fails the running test. Installed for its lifetime.
class TFakeDialogs : public TDialogs
{
public:
    enum class TKind
    {
        Information,
        Warning,
        Error,
        Question,
        ChooseFolder,
        OpenFile,
        SaveFile,
        OpenDocument
    };

    struct TShown
    {
        TKind Kind;
        QString Caption;
        QString Text; // the message, or the start folder / initial folder / document path
        QString Filter;
    };

    TFakeDialogs();
    ~TFakeDialogs() override;

    // Answers for the next dialogs, in order. A message box needs no answer, but must be expected.
    void ExpectBox(TKind kind);
    void ExpectQuestion(bool yes);
    void ExpectFolder(std::optional<QString> answer);
    void ExpectFile(std::optional<QString> answer);
    void ExpectSaveFile(std::optional<QString> answer);
    void ExpectOpenDocument(bool started);

    // Everything shown so far.
    const QVector<TShown>& Shown() const { return m_shown; }
    // True when every expected dialog was shown.
    bool AllShown() const { return m_expected.isEmpty(); }

    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    void Error(const QString& text) override;
    bool Question(const QString& caption, const QString& text) override;
    std::optional<QString> ChooseFolder(const QString& startFolder) override;
    std::optional<QString> OpenFile(const QString& filter, const QString& initialFolder) override;
    std::optional<QString> SaveFile(const QString& filter, const QString& suggestedPath) override;
    bool OpenDocument(const QString& path) override;

private:
    struct TExpected
    {
        TKind Kind;
        bool Yes = false;
        std::optional<QString> Answer;
    };

    TExpected Take(TKind kind, const TShown& shown);

    QVector<TExpected> m_expected;
    QVector<TShown> m_shown;
};
