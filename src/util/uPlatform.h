#pragma once

#include <QString>

class QSettings;

// What the program needs of the operating system beyond Qt, one implementation per platform.
namespace Platform {

// Folders that stand for the all-users application data, the user's local application data and
// the user's documents. Each is an absolute path without a final separator. Where no folder is
// shared by all users without a system location (Linux), the user's own data folder stands for it.
struct TSpecialFolders
{
    QString CommonAppData;
    QString LocalAppData;
    QString Personal;
};

TSpecialFolders SpecialFolders();

// Makes the per-user store exist even while it holds no value (a registry key, or a file).
void CreateUserStore(QSettings& store);

// Appends data to the file at path, made if missing, in one write that lands at the file's end
// whatever other processes append meanwhile; false when the file cannot be opened or the write
// fails.
bool AppendWhole(const QString& path, const QByteArray& data);

// A file or folder as the command line gave it. Windows takes a backslash before a quote as an
// escaped quote, so "pages\" from cmd.exe arrives as pages" : there a final quote, which no file
// name holds, is dropped. Elsewhere the text stays.
QString ArgumentPath(const QString& text);

// The process's scheduling priority as the platform counts it.
using TPriority = int;

// Raises the process to high priority where the platform allows it; returns the priority it had.
TPriority RaiseProcessPriority();
void RestoreProcessPriority(TPriority previous);

// Readies the process for threads of its own beside the main one; called once, at its start.
void PrepareForThreads();

// Tells apart the network namespaces that threads of the process can be in: the calling thread's
// one. 0 where the platform has a single network (or cannot tell).
qint64 NetworkNamespaceId();

} // namespace Platform
