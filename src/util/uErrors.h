#pragma once

#include <QString>
#include <stdexcept>

// The program's errors are exceptions inside the core; the text is what the operator is shown.
// Jobs catch them and return them in their results.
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

// Bad usage or bad input, named in one line: a value given to the program that it cannot use.
// Every front end shows it as it shows the others; the command line ends with exit code 2.
class EUsageError : public EDovrelError
{
public:
    using EDovrelError::EDovrelError;
};

// The text of an error, the program's own or another's.
inline QString ErrorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const EDovrelError*>(&error))
        return own->text();
    return QString::fromLocal8Bit(error.what());
}
