#pragma once

#include <QString>
#include <stdexcept>

// The program's errors are exceptions; the text is what the operator is shown.
class EDovrelError : public std::runtime_error
{
public:
    explicit EDovrelError(const QString& text)
        : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};
