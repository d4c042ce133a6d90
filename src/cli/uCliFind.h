#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TCliContext;
class TConsole;
struct TAdapter;
struct TSearchScope;
struct TSearchTarget;
struct TXPortdef;

// find [--json | --csv] [--sort COLUMN] [--desc] [--adapter NAME]... [--target TARGET]...
// [--targets-file FILE] [--no-broadcast]: one device search, as a table, JSON or CSV.
int RunFind(const QStringList& arguments, TConsole& console, TCliContext& context);
// adapters [--json]: the adapters that a search covers; exit code 1 when there is none.
int RunAdapters(const QStringList& arguments, TConsole& console, TCliContext& context);

// The lines as aligned columns, two blanks apart.
QStringList AlignedLines(const QList<QStringList>& lines);
// The adapters that the names pick, each an adapter's name (all its addresses) or one of its
// addresses, in the order of all; throws EUsageError for a name that picks none.
QList<TAdapter> PickAdapters(const QList<TAdapter>& all, const QStringList& names);
// One search through the adapters (without them, every adapter) with the type names of the
// settings file; what went wrong and why nothing answered on standard error. Throws EDovrelError
// when the search failed.
QList<TXPortdef> FoundDevices(const std::optional<QList<TAdapter>>& adapters,
                              const TSearchScope& scope, const QString& settingsFile,
                              TConsole& console);
// The targets of --target and of a targets file, checked together; throws EUsageError naming a
// bad one (and its line in the file).
QList<TSearchTarget> CommandTargets(const QStringList& targets, const QString& targetsFile);
