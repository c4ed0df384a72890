// Filter and aggregate expressions: parse errors are EExpressionError, deep
// or long input is refused before it can exhaust the stack.
#include "storage/DataSet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One data set is built once and shared by every input, so each run must hand it back
    // unfiltered and without aggregates; that is why the filter is switched off and the aggregates
    // cleared outside the try blocks.
    static TClientDataSet* ds = [] {
        auto* d = new TClientDataSet;
        d->AddFieldDef("A", TFieldType::ftInteger);
        d->AddFieldDef("B", TFieldType::ftInteger);
        d->AddFieldDef("S", TFieldType::ftString, 10);
        d->AddFieldDef("CVECASILLA", TFieldType::ftInteger);
        d->CreateDataSet();
        for (int i = 0; i < 8; ++i) {
            d->Append();
            d->FieldByName("A").SetAsInteger(i % 3);
            // B is left unset on rows 0 and 4 (i % 4 == 0), so filters and aggregates also meet
            // empty values.
            if (i % 4) d->FieldByName("B").SetAsInteger(i * 40);
            d->FieldByName("S").SetAsString(i % 2 ? "x" : "Y");
            d->FieldByName("CVECASILLA").SetAsInteger(i * 64);
            d->Post();
        }
        d->AddIndex("I", "A;B", 0, "", "", 2);
        d->SetIndexName("I");
        return d;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ds->SetFilter(text);
        ds->SetFiltered(true);
        // Counting the records makes the filter run over the rows.
        ds->RecordCount();
    } catch (const EDatabaseError&) {
    }
    ds->SetFiltered(false);
    try {
        // Dropping the fuzzed filter lets the aggregate walk all eight rows.
        ds->SetFilter("");
        // The last argument follows the input length, 0 to 2: a 7-byte input gives 1.
        TAggregate& a = ds->AddAggregate("x", text, "I", static_cast<int>(size % 3));
        for (ds->First(); !ds->Eof(); ds->Next())
            a.Value();
    } catch (const EDatabaseError&) {
    }
    ds->ClearAggregates();
    return 0;
}
