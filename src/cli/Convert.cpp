#include "cli/Commands.h"

#include "storage/SuperClientDataSet.h"

#include <ostream>

// velamar-data convert IN OUT [--format N] [--description TEXT]
int CmdConvert(const TArgs& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    int format = sfContainerXMLUTF8;
    std::string description;
    bool hasDescription = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--format" || a == "--description") && i + 1 >= args.size()) {
            err << "velamar-data convert: " << a << " needs a value\n";
            return kExitUsage;
        }
        if (a == "--format") {
            const std::string v = args[++i];
            if (v.size() != 1 || v[0] < '0' || v[0] > '5') {
                err << "velamar-data convert: the format is a number from 0 to 5\n";
                return kExitUsage;
            }
            format = v[0] - '0';
        } else if (a == "--description") {
            description = args[++i];
            hasDescription = true;
        } else if (!a.empty() && a[0] == '-') {
            err << "velamar-data convert: unknown option '" << a << "'\n";
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        err << "usage: velamar-data convert IN OUT [--format N] [--description TEXT]\n";
        return kExitUsage;
    }
    try {
        TSuperClientDataSet ds;
        ds.LoadFromFile(files[0]);
        if (hasDescription) ds.SetDescription(description);
        ds.SetCompressionLevel(zcMax);
        ds.First();
        ds.SaveToFile(files[1], static_cast<TDataPacketFormat>(format));
        out << files[1] << ": " << ds.RecordCount() << " records\n";
    } catch (const std::exception& e) {
        err << "velamar-data convert: " << e.what() << "\n";
        return kExitDamaged;
    }
    return kExitOk;
}
