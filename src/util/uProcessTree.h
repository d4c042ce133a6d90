#pragma once

class QProcess;

// A started program and every process it starts, ended together: on Linux the program leads a
// process group of its own, on Windows it runs in a job object that ends its processes when the
// job closes, at the latest when the QProcess object goes.
namespace ProcessTree {

// Before the start; hiddenWindow asks the system to start the program with its window hidden.
void Prepare(QProcess& process, bool hiddenWindow = false);
// Right after start() returned; does nothing when the program did not start.
void Adopt(QProcess& process);
// Ends the program and every process it started that still runs; returns after the program's end.
void Kill(QProcess& process);

} // namespace ProcessTree
