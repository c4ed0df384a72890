/*
 * Implements the column descriptors, the collection that owns them and the shared list that holds
 * that collection. A descriptor's three names fill each other in through their setters. Its option
 * setter lets only keys keep the grouping flags, and it clears the participation-denominator flag
 * from the other roll descriptors once one takes it. Sum groups point, without owning them, at
 * member and source descriptors of the same collection, resolved by exact Nombre or by position.
 * Clearing or overwriting the collection therefore invalidates those pointers, and it bumps the
 * generation. The list keeps two-way links with an image list and with results servers, and each
 * side undoes them when destroyed.
 */
#include "results/OvdaColumnas.h"

#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/Fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Any byte up to the space counts as blank. The unsigned cast keeps UTF-8 bytes above 127 from
// reading as negative and so as blanks.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Example: `a,,b "x ""y""",` yields a, then an empty piece (the unquoted loop stops at once on the
// second comma), then b, then `x "y"`, then a final empty piece from the closing comma. A quote
// left open takes the rest of the text.
std::vector<std::string> CommaTextToList(std::string_view text) {
    std::vector<std::string> out;
    size_t p = 0, n = text.size();
    auto skipBlanks = [&] {
        while (p < n && IsBlank(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string piece;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        piece += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                piece += text[p++];
            }
        } else {
            while (p < n && text[p] != ',' && !IsBlank(text[p]))
                piece += text[p++];
        }
        out.push_back(std::move(piece));
        skipBlanks();
        if (p < n && text[p] == ',') {
            // Without this, a comma that is the last character would end the loop with no piece
            // after it.
            if (p + 1 == n) out.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// TOvdaImages

TOvdaImages::~TOvdaImages() {
    // Each list unlinks itself in SetImages, so work on a copy.
    const auto links = FLinks;
    for (TOvdaColumnasList* list : links)
        list->SetImages(nullptr);
}

// ---------------------------------------------------------------------------
// TOvdaColumnasItem

TOvdaColumnasItem::TOvdaColumnasItem(TOvdaColumnas* columnas) : FColumnas(columnas) {}

std::unique_ptr<TOvdaColumnasItem> TOvdaColumnasItem::Create(TOvdaColumnas& owner) {
    return std::make_unique<TOvdaColumnasItem>(&owner);
}

// Writes the fields directly and bypasses the setters, so neither the name cascade nor option
// normalisation runs. FMiembros is copied as text only, and FCollectionIndex stays the target's
// own.
void TOvdaColumnasItem::Assign(const TOvdaColumnasItem& s) {
    FAcronimo = s.FAcronimo;
    FColor = s.FColor;
    FEncabezado = s.FEncabezado;
    FPctEncabezado = s.FPctEncabezado;
    FFieldName = s.FFieldName;
    FImageIndex = s.FImageIndex;
    FLookupList = s.FLookupList;
    FNombre = s.FNombre;
    OnGetText = s.OnGetText;
    OnSetText = s.OnSetText;
    FOpciones = s.FOpciones;
    FTipo = s.FTipo;
    OnGetRelativeValue = s.OnGetRelativeValue;
    FWidth = s.FWidth;
    FTreeOpts = s.FTreeOpts;
    FGrouping = s.FGrouping;
    FMiembros = s.FMiembros;
}

// False for a descriptor without a collection, or whose collection has no list.
bool TOvdaColumnasItem::ListLoading() const {
    return FColumnas && FColumnas->Owner() && FColumnas->Owner()->Loading();
}

// The three name setters fill in each other while the others are empty, so a
// descriptor given one of them is usable.
void TOvdaColumnasItem::SetAcronimo(const std::string& v) {
    // The equality test ends the mutual recursion between the three setters.
    if (v == FAcronimo) return;
    FAcronimo = v;
    if (FNombre.empty()) SetNombre(v);
    if (FieldName().empty()) SetFieldName(v);
    if (Encabezado().empty()) SetEncabezado(v);
}

// The cascade tests effective values. So SetNombre("N") on a blank descriptor of undefined kind
// stores FAcronimo only. FieldName() and Encabezado() already answer "N" through their fallbacks,
// so FFieldName and FEncabezado stay empty, and ColumnKey answers empty.
void TOvdaColumnasItem::SetNombre(const std::string& v) {
    if (v == FNombre) return;
    FNombre = v;
    if (FAcronimo.empty()) SetAcronimo(v);
    if (FieldName().empty()) SetFieldName(v);
    if (Encabezado().empty()) SetEncabezado(v);
}

// On a blank descriptor, SetFieldName("F") stores "F" in FFieldName, FNombre and FAcronimo,
// reaching SetAcronimo through SetNombre. FEncabezado stays empty and falls back to Nombre.
void TOvdaColumnasItem::SetFieldName(const std::string& v) {
    if (v == FFieldName) return;
    FFieldName = v;
    if (FNombre.empty()) SetNombre(v);
    if (FAcronimo.empty()) SetAcronimo(v);
    if (Encabezado().empty()) SetEncabezado(v);
}

std::string TOvdaColumnasItem::FieldName() const {
    if (!FFieldName.empty()) return FFieldName;
    return FTipo == tcPartido ? FAcronimo : FNombre;
}

std::string TOvdaColumnasItem::Encabezado() const {
    return FEncabezado.empty() ? FNombre : FEncabezado;
}

void TOvdaColumnasItem::SetEncabezado(const std::string& v) {
    if (v != FEncabezado) FEncabezado = v;
}

std::string TOvdaColumnasItem::PctEncabezado() const {
    return FPctEncabezado.empty() ? Encabezado() : FPctEncabezado;
}

void TOvdaColumnasItem::SetPctEncabezado(const std::string& v) {
    if (v != FPctEncabezado) FPctEncabezado = v;
}

void TOvdaColumnasItem::SetGrouping(const std::string& v) {
    if (v != FGrouping) FGrouping = v;
}

void TOvdaColumnasItem::SetMiembros(const std::string& v) {
    FMiembros = v;
}

void TOvdaColumnasItem::SetOpciones(TOpciones v) {
    FOpciones = v;
    // Only keys group; while loading the kind may not have been read yet.
    if ((v.Contains(opAgrupar) || v.Contains(opCasilla)) && FTipo != tcLlave && !ListLoading()) {
        FOpciones.Exclude(opAgrupar);
        FOpciones.Exclude(opCasilla);
    }
    // When a roll descriptor takes opDenomParticip, every other roll descriptor of the collection
    // loses it; each of those calls lands in the else branch. On any other kind the flag is
    // dropped at once.
    if (EsDenomPE()) {
        if (FColumnas)
            for (int i = 0; i < FColumnas->Count(); ++i) {
                TOvdaColumnasItem& other = FColumnas->GetColumnas(i);
                if (&other != this && other.EsDenomPE()) {
                    TOpciones o = other.Opciones();
                    o.Exclude(opDenomParticip);
                    other.SetOpciones(o);
                }
            }
    } else {
        FOpciones.Exclude(opDenomParticip);
    }
}

bool TOvdaColumnasItem::CanGraph() const {
    return !FOpciones.Contains(opDontGraph) &&
           (!FGrouping.empty() || OnGetRelativeValue != nullptr);
}

std::string TOvdaColumnasItem::MainGroup() const {
    // Returns the text before the first comma, or the whole text when there is none:
    // "VotVal,Otros" gives "VotVal".
    return FGrouping.substr(0, FGrouping.find(','));
}

std::string TOvdaColumnasItem::DisplayName() const {
    if (!FNombre.empty()) return FNombre;
    return EsGrupo() ? "TOvdaColumnasItemGroup" : "TOvdaColumnasItem";
}

// Example: with the list {"Cero","Uno"}, the value " 1" shows "Uno". With {"S=Sí"}, the value "s"
// shows "Sí", since the name is compared through dsutil::SameText. A matching name with a blank
// value ends the name search and leaves the number test to decide. A number picks the whole line,
// including any "name=" part.
void TOvdaColumnasItem::DoFieldGetText(TField& field, std::string& text, bool displayText) {
    text = field.AsString();
    if (displayText && !FLookupList.empty()) {
        // A "name=value" line for the text wins; else a number picks a line.
        // Text that is neither stays as it is (an empty value included).
        bool named = false;
        for (const std::string& line : FLookupList) {
            size_t eq = line.find('=');
            if (eq == std::string::npos || !dsutil::SameText(line.substr(0, eq), text)) continue;
            std::string value = line.substr(eq + 1);
            if (!Trim(value).empty()) {
                text = value;
                named = true;
            }
            break;
        }
        int64_t n;
        if (!named && dsutil::ParseInt64(Trim(text), n) && n >= 0 &&
            n < static_cast<int64_t>(FLookupList.size()))
            text = FLookupList[static_cast<size_t>(n)];
    }
    if (OnGetText) OnGetText(*this, field, text, displayText);
}

void TOvdaColumnasItem::DoFieldSetText(TField& field, const std::string& text) {
    if (OnSetText) OnSetText(*this, field, text);
}

double TOvdaColumnasItem::DoGetRelativeValue(TOvdaResultadosServer& server, int groupLevel) {
    double value = server.GetColumnAbsoluteValue(*this, groupLevel);
    // A hook's result is returned as it leaves value, NaN or not. Otherwise 250 over a main-group
    // total of 1000 gives 0.25, and a NaN or zero total gives +inf.
    if (OnGetRelativeValue) {
        OnGetRelativeValue(server, groupLevel, value);
        return value;
    }
    if (std::isnan(value)) return NaN;
    const double total = server.GroupAggregateValue(MainGroup(), groupLevel);
    if (std::isnan(total) || total == 0) return Infinity;
    return value / total;
}

// ---------------------------------------------------------------------------
// TOvdaColumnasItemGroup

TOvdaColumnasItemGroup::TOvdaColumnasItemGroup(TOvdaColumnas* columnas)
    : TOvdaColumnasItem(columnas) {
    OnGetRelativeValue = &TOvdaColumnasItemGroup::GroupRelativeValue;
}

std::unique_ptr<TOvdaColumnasItem> TOvdaColumnasItemGroup::Create(TOvdaColumnas& owner) {
    return std::make_unique<TOvdaColumnasItemGroup>(&owner);
}

void TOvdaColumnasItemGroup::Assign(const TOvdaColumnasItem& source) {
    TOvdaColumnasItem::Assign(source);
    // Base Assign copied the source's hook, which is empty for an ordinary source; in that case
    // the group keeps its own.
    if (!OnGetRelativeValue) OnGetRelativeValue = &TOvdaColumnasItemGroup::GroupRelativeValue;
    // Base Assign copied only the text. Resolving here looks names up in this group's own
    // collection, so any member not yet in it lands in UnmatchedMembers.
    SetMiembros(source.Miembros());
    if (const auto* g = dynamic_cast<const TOvdaColumnasItemGroup*>(&source)) {
        FGroupSource = g->FGroupSource;
        // Copied from another collection: point at the item of the same place here.
        if (FColumnas && g->FColumnas != FColumnas && g->FColumnas && FGroupSource) {
            int i = g->FColumnas->IndexOf(FGroupSource);
            FGroupSource = i >= 0 && i < FColumnas->Count() ? &FColumnas->GetColumnas(i) : nullptr;
        }
    }
}

// Names are resolved only at this call, so a descriptor added later is not found until SetMiembros
// runs again. The members' ItemGroup is set only by LinkMembers.
void TOvdaColumnasItemGroup::SetMiembros(const std::string& v) {
    FMiembros = v;
    FMemberItems.clear();
    FUnmatched.clear();
    for (const std::string& name : CommaTextToList(v)) {
        TOvdaColumnasItem* item = FColumnas ? FColumnas->GetItemByName(name) : nullptr;
        if (item)
            FMemberItems.push_back(item);
        else
            FUnmatched.push_back(name);
    }
}

// The group binds to its source's field, not to its own stored "SUMA_" name, and answers empty
// without a source.
std::string TOvdaColumnasItemGroup::ColumnKey() const {
    return FGroupSource ? FGroupSource->FieldName() : std::string();
}

void TOvdaColumnasItemGroup::LinkMembers() {
    for (TOvdaColumnasItem* m : FMemberItems)
        m->SetItemGroup(this);
}

bool TOvdaColumnasItemGroup::Contains(const TOvdaColumnasItem* col) const {
    return std::find(FMemberItems.begin(), FMemberItems.end(), col) != FMemberItems.end();
}

// NaN stays NaN. Example: 300 with 1200 valid votes gives 0.25.
void TOvdaColumnasItemGroup::GroupRelativeValue(TOvdaResultadosServer& server, int groupLevel,
                                                double& value) {
    if (std::isnan(value)) return;
    const double valid = server.GroupAggregateValue("VotVal", groupLevel);
    value = std::isnan(valid) || valid == 0 ? Infinity : value / valid;
}

// ---------------------------------------------------------------------------
// TOvdaColumnas

TOvdaColumnas::TOvdaColumnas(TOvdaColumnasList* list, TOvdaColumnasClass itemClass)
    : FList(list), FItemClass(itemClass ? itemClass : &TOvdaColumnasItem::Create) {}

// The item is made by FItemClass, so a collection built with another class function adds that kind
// of item.
TOvdaColumnasItem& TOvdaColumnas::Add() {
    FItems.push_back(FItemClass(*this));
    FItems.back()->FCollectionIndex = static_cast<int>(FItems.size()) - 1;
    return *FItems.back();
}

// Bypasses FItemClass and always makes a group.
TOvdaColumnasItemGroup& TOvdaColumnas::AddGroup() {
    auto g = std::make_unique<TOvdaColumnasItemGroup>(this);
    TOvdaColumnasItemGroup& ref = *g;
    g->FCollectionIndex = static_cast<int>(FItems.size());
    FItems.push_back(std::move(g));
    return ref;
}

TOvdaColumnasItem& TOvdaColumnas::AddOvdaColumn(const std::string& aNombre,
                                                const std::string& aFieldName, TTipoCampo aTipo,
                                                TOpciones aOpciones) {
    // The options go last so they are normalised against aTipo. SetFieldName receives a non-empty
    // name whenever aNombre is non-empty, so FFieldName gets stored even though SetNombre alone
    // would leave it empty.
    TOvdaColumnasItem& item = Add();
    item.SetNombre(aNombre);
    item.SetFieldName(aFieldName.empty() ? aNombre : aFieldName);
    item.SetTipo(aTipo);
    item.SetOpciones(aOpciones);
    return item;
}

TOvdaColumnasItem& TOvdaColumnas::GetColumnas(int index) const {
    if (index < 0 || index >= Count())
        throw Exception("Column index " + std::to_string(index) + " out of range: there are " +
                        std::to_string(Count()));
    return *FItems[static_cast<size_t>(index)];
}

// Bumps the generation even when value is the target itself.
void TOvdaColumnas::SetColumnas(int index, const TOvdaColumnasItem& value) {
    TOvdaColumnasItem& target = GetColumnas(index);
    if (&target != &value) target.Assign(value);
    ++FGeneration;
}

// Destroying the items invalidates every pointer to them: group members and sources, ItemGroup,
// and whatever readers kept. Generation is how readers learn of this.
void TOvdaColumnas::Clear() {
    FItems.clear();
    ++FGeneration;
}

void TOvdaColumnas::Assign(const TOvdaColumnas& source) {
    // Without this check, Clear would destroy the very items being copied.
    if (&source == this) return;
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
        const TOvdaColumnasItem& s = source.GetColumnas(i);
        // Groups are made as groups whatever this collection's item class is.
        TOvdaColumnasItem& t = s.EsGrupo() ? AddGroup() : Add();
        t.Assign(s);
    }
}

int TOvdaColumnas::IndexOf(const TOvdaColumnasItem* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

// Uses an exact, case-sensitive comparison, unlike the list's GetOvdaColumnasByName; group members
// are resolved through this one.
TOvdaColumnasItem* TOvdaColumnas::GetItemByName(const std::string& nom) const {
    for (const auto& item : FItems)
        if (item->Nombre() == nom) return item.get();
    return nullptr;
}

TOvdaColumnasItem* TOvdaColumnas::DenominadorPE() const {
    for (const auto& item : FItems)
        if (item->EsDenomPE()) return item.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// TOvdaColumnasList

TOvdaColumnasList::TOvdaColumnasList() : FOvdaColumnas(std::make_unique<TOvdaColumnas>(this)) {}

TOvdaColumnasList::~TOvdaColumnasList() {
    SetImages(nullptr);
    // A server's callback may unregister it and so edit FNotified, which is why the loop runs over
    // a copy.
    const auto servers = FNotified;
    for (TOvdaResultadosServer* s : servers)
        s->ColumnasListDestroyed(this);
}

void TOvdaColumnasList::SetOvdaColumnas(const TOvdaColumnas* source) {
    if (source)
        FOvdaColumnas->Assign(*source);
    else
        FOvdaColumnas->Clear();
}

void TOvdaColumnasList::SetImages(TOvdaImages* images) {
    // The early return keeps the list from appearing twice in the image list's FLinks.
    if (images == FImages) return;
    if (FImages) {
        auto& links = FImages->FLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    FImages = images;
    if (FImages) FImages->FLinks.push_back(this);
}

TOvdaColumnasItem* TOvdaColumnasList::GetOvdaColumnasByName(const std::string& aName) const {
    for (int i = 0; i < ColumnCount(); ++i) {
        TOvdaColumnasItem& item = FOvdaColumnas->GetColumnas(i);
        if (dsutil::SameText(item.Nombre(), aName)) return &item;
    }
    return nullptr;
}

TOvdaColumnasItem*
TOvdaColumnasList::GetOvdaColumnasByFieldName(const std::string& fieldName) const {
    for (int i = 0; i < ColumnCount(); ++i) {
        TOvdaColumnasItem& item = FOvdaColumnas->GetColumnas(i);
        if (dsutil::SameText(item.FieldName(), fieldName)) return &item;
    }
    return nullptr;
}

void TOvdaColumnasList::CreateCandComSumItems() {
    const int before = ColumnCount();
    // Only the items present at entry are scanned, so groups appended here are never candidates
    // themselves. Example: a candidacy with Nombre "CC", FieldName "CC" and Miembros "P1,P2" gets
    // a group "SUMA_CC" with FieldName "SUMA_CC" and Miembros "CC,P1,P2".
    for (int i = 0; i < before; ++i) {
        TOvdaColumnasItem& s = FOvdaColumnas->GetColumnas(i);
        if (s.Tipo() != tcCandidaturaComun) continue;
        // A second call adds nothing: the candidacy already has its sum.
        bool present = false;
        for (int j = before; j-- > 0 && !present;)
            if (auto* g = dynamic_cast<TOvdaColumnasItemGroup*>(&FOvdaColumnas->GetColumnas(j)))
                present = g->GroupSource() == &s;
        if (present) continue;
        TOvdaColumnasItemGroup& g = FOvdaColumnas->AddGroup();
        g.SetAcronimo(s.Acronimo());
        g.SetColor(s.Color());
        g.SetEncabezado(s.Encabezado());
        g.SetFieldName("SUMA_" + s.FieldName());
        g.SetGrouping("");
        g.SetImageIndex(s.ImageIndex());
        // SetMiembros resolves by Nombre right away, so the candidacy's FieldName must equal some
        // Nombre to be found. Members are not linked here; only LinkMembers sets their ItemGroup.
        g.SetMiembros(s.FieldName() + "," + s.Miembros());
        g.SetNombre("SUMA_" + s.Nombre());
        g.SetTipo(tcSumatoriaMiembros);
        g.SetGroupSource(&s);
    }
}

// Each server is kept once, however often it registers.
void TOvdaColumnasList::FreeNotification(TOvdaResultadosServer* server) {
    if (std::find(FNotified.begin(), FNotified.end(), server) == FNotified.end())
        FNotified.push_back(server);
}

void TOvdaColumnasList::RemoveFreeNotification(TOvdaResultadosServer* server) {
    FNotified.erase(std::remove(FNotified.begin(), FNotified.end(), server), FNotified.end());
}
