#include "support/ui/TFakeDialogs.h"

#include <QApplication>
#include <QTest>

namespace {

const char* KindName(TFakeDialogs::TKind kind)
{
    switch (kind) {
    case TFakeDialogs::TKind::Information:
        return "information box";
    case TFakeDialogs::TKind::Warning:
        return "warning box";
    case TFakeDialogs::TKind::Error:
        return "error box";
    case TFakeDialogs::TKind::Question:
        return "question";
    case TFakeDialogs::TKind::ChooseFolder:
        return "folder dialog";
    case TFakeDialogs::TKind::OpenFile:
        return "file dialog";
    case TFakeDialogs::TKind::SaveFile:
        return "save dialog";
    case TFakeDialogs::TKind::OpenDocument:
        return "document start";
    }
    return "?";
}

} // namespace

TFakeDialogs::TFakeDialogs(std::source_location made) : m_made(made)
{
    SetDialogs(this);
}

TFakeDialogs::~TFakeDialogs()
{
    SetDialogs(nullptr);
}

void TFakeDialogs::ExpectBox(TKind kind, std::source_location where)
{
    m_expected.append({kind, false, std::nullopt, where});
}

void TFakeDialogs::ExpectQuestion(bool yes, std::source_location where)
{
    m_expected.append({TKind::Question, yes, std::nullopt, where});
}

void TFakeDialogs::ExpectFolder(std::optional<QString> answer, std::source_location where)
{
    m_expected.append({TKind::ChooseFolder, false, std::move(answer), where});
}

void TFakeDialogs::ExpectFile(std::optional<QString> answer, std::source_location where)
{
    m_expected.append({TKind::OpenFile, false, std::move(answer), where});
}

void TFakeDialogs::ExpectSaveFile(std::optional<QString> answer, std::source_location where)
{
    m_expected.append({TKind::SaveFile, false, std::move(answer), where});
}

void TFakeDialogs::ExpectOpenDocument(bool started, std::source_location where)
{
    m_expected.append({TKind::OpenDocument, started, std::nullopt, where});
}

TFakeDialogs::TExpected TFakeDialogs::Take(TKind kind, const TShown& shown)
{
    m_shown.append(shown);
    if (m_expected.isEmpty() || m_expected.first().Kind != kind) {
        const std::source_location where = m_expected.isEmpty() ? m_made : m_expected.first().Where;
        QTest::qFail(
            qPrintable(
                QStringLiteral("unexpected %1: %2").arg(QLatin1String(KindName(kind)), shown.Text)),
            where.file_name(), int(where.line()));
        return {kind, false, std::nullopt, where};
    }
    return m_expected.takeFirst();
}

void TFakeDialogs::Information(const QString& text)
{
    Take(TKind::Information, {TKind::Information, QString(), text, QString()});
}

void TFakeDialogs::Warning(const QString& text)
{
    Take(TKind::Warning, {TKind::Warning, QString(), text, QString()});
}

void TFakeDialogs::Error(const QString& text)
{
    Take(TKind::Error, {TKind::Error, QString(), text, QString()});
}

bool TFakeDialogs::Question(const QString& caption, const QString& text)
{
    return Take(TKind::Question, {TKind::Question, caption, text, QString()}).Yes;
}

std::optional<QString> TFakeDialogs::ChooseFolder(const QString& startFolder)
{
    return Take(TKind::ChooseFolder, {TKind::ChooseFolder, QString(), startFolder, QString()})
        .Answer;
}

std::optional<QString> TFakeDialogs::OpenFile(const QString& caption, const QString& filter,
                                              const QString& initialFolder)
{
    return Take(TKind::OpenFile, {TKind::OpenFile, caption, initialFolder, filter}).Answer;
}

std::optional<QString> TFakeDialogs::SaveFile(const QString& filter, const QString& suggestedPath)
{
    return Take(TKind::SaveFile, {TKind::SaveFile, QString(), suggestedPath, filter}).Answer;
}

bool TFakeDialogs::OpenDocument(const QString& path)
{
    return Take(TKind::OpenDocument, {TKind::OpenDocument, QString(), path, QString()}).Yes;
}

void TWindowTest::StartWindowTest(std::source_location where)
{
    m_dialogs = std::make_unique<TFakeDialogs>(where);
}

void TWindowTest::EndWindowTest()
{
    QVERIFY(m_dialogs->AllShown());
    m_dialogs.reset();
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}
