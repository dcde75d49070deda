// The startup work of the command line: -c, -x and --record at the first stop.
#include <algorithm>
#include <string>

#include "commands/commands.h"
#include "steprecord/steprecord.h"

namespace stepwise {

namespace {

// The commands of -c ("CMD; CMD; ...") as the lines of a script.
ResumeRequest RunCommandList(CommandState& session, std::string commands) {
    std::replace(commands.begin(), commands.end(), ';', '\n');
    return RunScriptText(session, commands, "-c");
}

ResumeRequest RunStartupItem(CommandState& session, const cmdline::StartupItem& item) {
    return item.kind == cmdline::StartupItem::Commands
               ? RunCommandList(session, item.text)
               : RunScriptFile(session, item.text.c_str());
}

}  // namespace

ResumeRequest RunStartupWork(CommandState& session) {
    const cmdline::Options& options = session.options;
    if (!session.startupCommandsRun) {
        session.startupCommandsRun = true;
        for (const cmdline::StartupItem& item : options.startup) {
            const ResumeRequest request = RunStartupItem(session, item);
            if (request.Resumes()) return request;
        }
    }
    if (!options.recordFile.empty() && !session.startupRecordStarted) {
        session.startupRecordStarted = true;
        const std::string file = InStartDirectory(session, options.recordFile);
        return StartStepRecordInto(session, file.c_str(), options.recordEcho);
    }
    return Stay;
}

}  // namespace stepwise
