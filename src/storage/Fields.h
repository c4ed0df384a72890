// Field objects of a dataset: one per column, bound to the dataset's current
// record (or to its edit buffer while editing or inserting). Typed accessors,
// text hooks (OnGetText / OnSetText) and blob streams; display label and
// visibility are per cursor, so a second cursor labels its fields freely.
#pragma once

#include "storage/RowStore.h"
#include "storage/Streams.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TClientDataSet;

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TField {
public:
    TField(TClientDataSet* dataSet, const TFieldDef& def, int index);
    ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TClientDataSet* DataSet() const { return FDataSet; }
    const std::string& FieldName() const { return FDef.Name; }
    TFieldType DataType() const { return FDef.DataType; }
    const TFieldDef& Def() const { return FDef; }
    int Size() const { return FDef.Size; }
    int Index() const { return FIndex; }
    bool Required() const { return FDef.Required; }
    bool IsBlob() const { return IsBlobType(FDef.DataType); }

    // The label defaults to the field name.
    const std::string& DisplayLabel() const {
        return FDisplayLabel.empty() ? FDef.Name : FDisplayLabel;
    }
    void SetDisplayLabel(const std::string& v) { FDisplayLabel = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t v) { FTag = v; }

    bool IsNull() const;
    // Value as stored: integers, booleans, doubles, text; dates and times as
    // the platform date-time (double); BCD as its decimal text.
    TValue Value() const;
    void SetValue(const TValue& v);
    void Clear();

    // Accessors convert as the platform does; a null reads as 0, false or "".
    std::string AsString() const;
    void SetAsString(const std::string& v);
    int64_t AsInteger() const;
    void SetAsInteger(int64_t v);
    double AsFloat() const;
    void SetAsFloat(double v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    double AsDateTime() const;
    void SetAsDateTime(double v);
    // Raw bytes of blob and byte fields (UTF-8 text for memos).
    std::string AsBytes() const;
    // The bytes of a blob or text cell without a copy; valid until the row,
    // the rows or the edit buffer change. Empty for a null cell and for
    // fields that do not keep bytes.
    std::string_view BytesView() const;
    void SetAsBytes(std::string v);

    // Text through the hooks: Text() for editing, DisplayText() for showing.
    std::string Text() const;
    std::string DisplayText() const;
    void SetText(const std::string& v);
    std::function<void(TField& sender, std::string& text, bool displayText)> OnGetText;
    std::function<void(TField& sender, const std::string& text)> OnSetText;

    // A stream over the blob of the current record; a writing stream needs the
    // dataset in edit or insert state and stores its bytes when destroyed.
    // The caller owns the stream and must free it before the field goes away.
    std::unique_ptr<TStream> CreateBlobStream(TBlobStreamMode mode);

    // For a nested-dataset field: a cursor over the current record's nested
    // rows (owned by the field; re-attached on every call).
    TClientDataSet* NestedDataSet();

private:
    friend class TClientDataSet;
    TClientDataSet* FDataSet;
    TFieldDef FDef;
    int FIndex;
    std::string FDisplayLabel;
    bool FVisible = true;
    bool FReadOnly = false;
    intptr_t FTag = 0;
    std::unique_ptr<TClientDataSet> FNested;

    TRowStore& Target(int32_t& row);
    void StoreInt(int64_t v);
    [[noreturn]] void BadValue(const std::string& text) const;
};
