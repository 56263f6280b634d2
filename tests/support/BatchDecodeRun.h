#pragma once
// Runs the batch decoder in the test process on the given arguments and keeps what it wrote.

#include "cli/BatchDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sstream>
#include <string>
#include <vector>

namespace varnok::testing {

struct BatchRun {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

inline BatchRun DecodeBatch(const QStringList& arguments) {
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    BatchRun run;
    run.Status = RunBatchDecode(args, out, err);
    run.Out = QByteArray::fromStdString(out.str());
    run.Err = QByteArray::fromStdString(err.str());
    return run;
}

} // namespace varnok::testing
