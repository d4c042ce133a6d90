// A stand-in program for the runner and converter tests. Each argument is one action:
//   out:TEXT  err:TEXT  write TEXT to standard output / error (\r, \n and \\ are escapes)
//   sleep:MS  exit:CODE  touch:PATH (creates an empty file)  args (prints each argument on a line)
//   cwd (prints the working folder)  output (creates the file named after "/o")
//   pid:PATH (writes its process id into PATH)  child:PATH (starts a copy of itself that writes
//   its id into PATH and sleeps for a minute)
// Started as the converter (first argument "/d"), it takes its actions from the environment
// variable DOVREL_HELPER_ACTIONS instead, separated by blanks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <spawn.h>
#include <unistd.h>
#endif

namespace {

const char* Self = nullptr;

void StartChild(const std::string& pidFile)
{
    const std::string pid = "pid:" + pidFile;
    const char* const childArguments[] = {Self, pid.c_str(), "sleep:60000", nullptr};
#ifdef _WIN32
    _spawnv(_P_NOWAIT, Self, childArguments);
#else
    pid_t child = 0;
    posix_spawn(&child, Self, nullptr, nullptr, const_cast<char* const*>(childArguments), environ);
#endif
}

std::string Unescape(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        const char next = text[++i];
        result += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return result;
}

void Write(std::FILE* stream, const std::string& text)
{
    std::fputs(Unescape(text).c_str(), stream);
    std::fflush(stream);
}

std::string AfterOption(const std::vector<std::string>& arguments, const std::string& option)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option)
            return arguments[i + 1];
    }
    return {};
}

void Run(const std::string& action, const std::vector<std::string>& arguments)
{
    const std::size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "out")
        Write(stdout, value);
    else if (verb == "err")
        Write(stderr, value);
    else if (verb == "sleep")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
    else if (verb == "exit")
        std::exit(std::stoi(value));
    else if (verb == "touch")
        std::ofstream(value).flush();
    else if (verb == "output")
        std::ofstream(AfterOption(arguments, "/o")).flush();
    else if (verb == "pid")
        std::ofstream(value) << getpid() << std::endl;
    else if (verb == "child")
        StartChild(value);
    else if (verb == "cwd") {
        // As the system gives it: a Windows folder's backslashes are no escapes.
        std::printf("%s\n", std::filesystem::current_path().string().c_str());
        std::fflush(stdout);
    } else if (verb == "args") {
        for (const std::string& argument : arguments)
            std::printf("%s\n", argument.c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    Self = argv[0];
#ifdef _WIN32
    // The bytes asked for, unchanged: in text mode the C library would write "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<std::string> actions = arguments;
    if (!arguments.empty() && arguments.front() == "/d") {
        actions.clear();
        const char* fromEnvironment = std::getenv("DOVREL_HELPER_ACTIONS");
        std::istringstream words(fromEnvironment ? fromEnvironment : "");
        for (std::string word; words >> word;)
            actions.push_back(word);
    }
    for (const std::string& action : actions)
        Run(action, arguments);
    return 0;
}
