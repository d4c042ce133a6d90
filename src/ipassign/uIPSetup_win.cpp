#include "ipassign/uIPSetup.h"

#include <QProcess>

#include <windows.h>

void PrepareProcess(QProcess& process, bool hidden)
{
    process.setCreateProcessArgumentsModifier([hidden](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NEW_PROCESS_GROUP;
        if (hidden) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
        }
    });
}

void SetStaticArpEntry(const QString& ip, const QByteArray& mac)
{
    RunChecked(ArpCommand(ip, mac, QLatin1Char('-')));
}
