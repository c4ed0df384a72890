// TSuperClientDataSet: the persistent dataset. Loads and saves through the
// protected container (user data: creation date and description), saves by
// file extension to a container, a plain XML datapacket, a spreadsheet or
// CSV; edits its schema on the XML datapacket text; imports dBASE tables.
#pragma once

#include "storage/DataSet.h"
#include "storage/ExcelExport.h"
#include "storage/Filters.h"

#include <functional>
#include <string>

class TSuperClientDataSet;

// User-data handlers of the dataset: they extend the block after its own part.
using TDataSetUserDataEvent = std::function<void(TSuperClientDataSet& sender, TStream& stream)>;
using TUserGetSignature =
    std::function<void(TSuperClientDataSet& sender, TSmartFilterSignature& signature)>;

// Save formats: the three plain datapackets, then the same inside a container.
enum TSaveFormat : int {
    sfBinary = 0,
    sfXML = 1,
    sfXMLUTF8 = 2,
    sfContainerBinary = 3,
    sfContainerXML = 4,
    sfContainerXMLUTF8 = 5
};

// Workbook properties for one dataset: its description as the title, one
// title cell spanning all columns, fields' labels and display texts.
class TSuperCDSExcelProperties : public TExcelProperties {
public:
    explicit TSuperCDSExcelProperties(TSuperClientDataSet& dataSet);
    std::string GetHeaderLine(int index) override;
    virtual std::string GetFieldAsString(TField& field);
    virtual std::string GetFieldHeader(TField& field);

protected:
    TSuperClientDataSet& FSuperCDS;
};

class TSuperClientDataSet : public TClientDataSet {
public:
    TSuperClientDataSet() = default;

    TZCompressionLevel CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(TZCompressionLevel v) { FCompressionLevel = v; }
    // 8-bit password of the container's scrambling; empty: not scrambled.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& v) { FPassword = v; }
    // Free text kept in the user data (UTF-8 here, windows-1252 on disk).
    const std::string& Description() const { return FDescription; }
    void SetDescription(const std::string& v) { FDescription = v; }
    // Platform date-time of the last save, or of the loaded container.
    double CreationDate() const { return FCreationDate; }

    TDataSetUserDataEvent OnReadUserData;
    TDataSetUserDataEvent OnWriteUserData;
    TUserGetSignature OnGetUserSignature;

    virtual void ReadUserData(TStream& stream);
    virtual void WriteUserData(TStream& stream);
    virtual TSmartFilterSignature GetSignature();

    // A container when the stream starts with the signature, else a plain
    // datapacket up to the stream's end.
    void LoadFromStream(TStream& stream) override;
    // Formats 0..2 plain, 3..5 a container (TSaveFormat).
    void SaveToStream(TStream& stream, TDataPacketFormat format) override;
    void LoadFromFile(const std::string& fileName = "") override;
    // By extension: .xls workbook, .csv CSV, .xml plain XML, else SaveToStream.
    // The file is replaced only once everything was written.
    void SaveToFile(const std::string& fileName = "", TDataPacketFormat format = dfBinary) override;

    // A field by "/"-separated path through nested-dataset fields; a field
    // whose own name holds "/" is found by that name first.
    TField* FindField(const std::string& path) const override;

    void RenameField(const std::string& oldName, const std::string& newName);
    void DeleteField(const std::string& fieldName);
    // typeName: "ftBlob", "ftInteger" ...; afterField empty: first field.
    void InsertField(const std::string& fieldName, const std::string& typeName, int size,
                     const std::string& afterField);

    // Replaces structure and rows by those of a dBASE table, in file order.
    void ImportFromBDE(const std::string& fileName);

    virtual void ExportToExcel(TStream& stream);
    virtual void ExportToExcel(TStream& stream, TExcelProperties& properties);
    virtual void ExportToCSV(TStream& stream);

protected:
    TUserDataRWEvent ContainerReader();
    TUserDataRWEvent ContainerWriter();
    // The current XML datapacket as 8-bit (windows-1252) text.
    std::string XMLText();
    void LoadXMLText(const std::string& text);

private:
    TZCompressionLevel FCompressionLevel = zcNone;
    std::string FPassword;
    std::string FDescription;
    double FCreationDate = 0;
};

// The platform's date-time of now (days since 1899-12-30, local time), as
// stamped on every save. A generator of reproducible files sets ClockHook to a
// fixed time; empty means the system clock.
double NowDateTime();
std::function<double()>& ClockHook();
