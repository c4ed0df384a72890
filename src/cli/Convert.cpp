#include "cli/Commands.h"

#include "storage/SuperClientDataSet.h"

#include <filesystem>
#include <ostream>

namespace {

int CmdConvert(const TCommandLine& args, std::ostream& out, std::ostream&) {
    const TArgs& files = args.Positional(2);
    TSuperClientDataSet ds;
    ds.LoadFromFile(files[0]);
    // Loading nothing leaves the dataset closed; say why rather than fail on the closed dataset.
    if (!ds.Active())
        throw Exception(files[0] + (std::filesystem::file_size(files[0]) == 0
                                        ? ": the file is empty"
                                        : ": the file holds no dataset"));
    if (const std::optional<std::string> description = args.Value("--description"))
        ds.SetDescription(*description);
    ds.SetCompressionLevel(zcMax);
    ds.First();
    const auto format = static_cast<TDataPacketFormat>(args.Number("--format", sfContainerXMLUTF8));
    ds.SaveToFile(files[1], format);
    out << files[1] << ": " << ds.RecordCount() << " records\n";
    return kExitOk;
}

} // namespace

const TCommand kConvertCommand{
    {"convert",
     "IN OUT [--format N] [--description TEXT]",
     {{"--format", okNumber, 0, 5, "the format is a number from 0 to 5"},
      {"--description", okText}}},
    "rewrites a dataset file; OUT's extension chooses (.xls workbook, .csv,\n"
    ".xml plain datapacket, else a protected container, format 5 by default)",
    CmdConvert};
