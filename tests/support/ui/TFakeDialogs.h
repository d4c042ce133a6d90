#pragma once

#include "ui/uDialogs.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <memory>
#include <source_location>

// A strict stand-in for the dialog seam: each box or dialog the code shows must have been
// expected with its answer; anything else fails the running test, at the test's line that
// expected another one, or else where the fake was made. Installed for its lifetime.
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

    explicit TFakeDialogs(std::source_location made = std::source_location::current());
    ~TFakeDialogs() override;

    // Answers for the next dialogs, in order. A message box needs no answer, but must be expected.
    void ExpectBox(TKind kind, std::source_location where = std::source_location::current());
    void ExpectQuestion(bool yes, std::source_location where = std::source_location::current());
    void ExpectFolder(std::optional<QString> answer,
                      std::source_location where = std::source_location::current());
    void ExpectFile(std::optional<QString> answer,
                    std::source_location where = std::source_location::current());
    void ExpectSaveFile(std::optional<QString> answer,
                        std::source_location where = std::source_location::current());
    void ExpectOpenDocument(bool started,
                            std::source_location where = std::source_location::current());

    // Everything shown so far.
    const QVector<TShown>& Shown() const { return m_shown; }
    // True when every expected dialog was shown.
    bool AllShown() const { return m_expected.isEmpty(); }

    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    void Error(const QString& text) override;
    bool Question(const QString& caption, const QString& text) override;
    std::optional<QString> ChooseFolder(const QString& startFolder) override;
    std::optional<QString> OpenFile(const QString& caption, const QString& filter,
                                    const QString& initialFolder) override;
    std::optional<QString> SaveFile(const QString& filter, const QString& suggestedPath) override;
    bool OpenDocument(const QString& path) override;

private:
    struct TExpected
    {
        TKind Kind;
        bool Yes = false;
        std::optional<QString> Answer;
        std::source_location Where;
    };

    TExpected Take(TKind kind, const TShown& shown);

    const std::source_location m_made;
    QVector<TExpected> m_expected;
    QVector<TShown> m_shown;
};

// The base of a test object whose tests open windows: fake dialogs made afresh for each test,
// and at its end the check that each expected box was shown and no window is left open.
class TWindowTest : public QObject
{
protected:
    // For init().
    void StartWindowTest(std::source_location where = std::source_location::current());
    // For cleanup(), once the test's own windows are released.
    void EndWindowTest();

    std::unique_ptr<TFakeDialogs> m_dialogs;
};
