// Column descriptors: for every field name a results file may hold, what the
// field is (key, roll, party, common candidacy, number, total), how it is
// headed, coloured, summed and turned into text. One shared list serves every
// results server, tree, map and legend of the program.
#pragma once

#include "storage/EnumSet.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TField;
class TOvdaColumnas;
class TOvdaColumnasItem;
class TOvdaColumnasItemGroup;
class TOvdaColumnasList;
class TOvdaResultadosServer;

// Kind of field; ordinals are stored.
enum TTipoCampo : uint8_t {
    tcIndefinido,
    tcLlave,
    tcPadron,
    tcPartido,
    tcNumerico,
    tcSumatoria,
    tcLogico,
    tcCandidaturaComun,
    tcSumatoriaMiembros
};
inline constexpr int TipoCampoCount = 9;

// Members of TOpciones and of TColumnOption; a set keeps bit n for ordinal n.
enum TOpcion : uint8_t { opAgrupar, opCasilla, opDenomParticip, opDontGraph };
enum TColumnOptionBit : uint8_t {
    coAllowClick,
    coDraggable,
    coEnabled,
    coParentBidiMode,
    coParentColor,
    coResizable,
    coShowDropMark,
    coVisible,
    coAutoSpring,
    coFixed
};

using TOpciones = TEnumSet<TOpcion, uint8_t>;
inline constexpr int OpcionesMaskLimit = 1 << 4;
using TColumnOption = TEnumSet<TColumnOptionBit, uint16_t>;
inline constexpr int ColumnOptionMaskLimit = 1 << 10;
inline constexpr TColumnOption DefaultTreeOpts{coEnabled, coParentColor, coResizable,
                                               coVisible}; // 180
inline constexpr int DefaultColumnWidth = 80;

// Events. The relative-value hook receives the column's absolute value in value.
using TOvdaOnFieldGetTextEvent = std::function<void(TOvdaColumnasItem& column, TField& field,
                                                    std::string& text, bool displayText)>;
using TOvdaOnFieldSetTextEvent =
    std::function<void(TOvdaColumnasItem& column, TField& field, const std::string& text)>;
using TOvdaOnGetGraphValue =
    std::function<void(TOvdaResultadosServer& server, int groupLevel, double& value)>;
// The class of a collection's items: makes one item for the collection.
using TOvdaColumnasClass = std::unique_ptr<TOvdaColumnasItem> (*)(TOvdaColumnas& owner);

// Reads a comma list the one way the system reads them: pieces separated by
// commas or by runs of blanks and control characters; a piece opening with a
// double quote runs to the closing one ("" inside stands for "); a comma at
// the very end adds an empty piece.
std::vector<std::string> CommaTextToList(std::string_view text);

// Party emblems as the program holds them (pictures live outside this module).
// A column list links itself to one; the image list tells its lists when it
// goes away.
class TOvdaImages {
public:
    TOvdaImages() = default;
    TOvdaImages(const TOvdaImages&) = delete;
    TOvdaImages& operator=(const TOvdaImages&) = delete;
    virtual ~TOvdaImages();
    virtual int Count() const = 0;

private:
    friend class TOvdaColumnasList;
    std::vector<TOvdaColumnasList*> FLinks;
};

class TOvdaColumnasItem {
public:
    explicit TOvdaColumnasItem(TOvdaColumnas* columnas);
    virtual ~TOvdaColumnasItem() = default;
    TOvdaColumnasItem(const TOvdaColumnasItem&) = delete;
    TOvdaColumnasItem& operator=(const TOvdaColumnasItem&) = delete;
    static std::unique_ptr<TOvdaColumnasItem> Create(TOvdaColumnas& owner);
    // Its position in the collection that owns it (-1 before it is added):
    // readers keep per-column data in that order.
    int CollectionIndex() const { return FCollectionIndex; }

    // Copies every stored property and hook of source (not the owner, not
    // FItemGroup). A group also resolves its members again in its own collection.
    virtual void Assign(const TOvdaColumnasItem& source);

    // --- names and headings (the name cascade) --------------------------------
    const std::string& Acronimo() const { return FAcronimo; }
    void SetAcronimo(const std::string& v);
    const std::string& Nombre() const { return FNombre; }
    void SetNombre(const std::string& v);
    // Effective: stored, else Acronimo for a party, else Nombre.
    std::string FieldName() const;
    const std::string& StoredFieldName() const { return FFieldName; }
    void SetFieldName(const std::string& v);
    // Effective: stored, else Nombre.
    std::string Encabezado() const;
    const std::string& StoredEncabezado() const { return FEncabezado; }
    void SetEncabezado(const std::string& v);
    // Effective: stored, else the effective Encabezado.
    std::string PctEncabezado() const;
    const std::string& StoredPctEncabezado() const { return FPctEncabezado; }
    void SetPctEncabezado(const std::string& v);

    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t v) { FColor = v; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v) { FImageIndex = v; }
    int Width() const { return FWidth; }
    void SetWidth(int v) { FWidth = v; }
    TColumnOption TreeOpts() const { return FTreeOpts; }
    void SetTreeOpts(TColumnOption v) { FTreeOpts = v; }
    TTipoCampo Tipo() const { return FTipo; }
    void SetTipo(TTipoCampo v) { FTipo = v; }
    TOpciones Opciones() const { return FOpciones; }
    void SetOpciones(TOpciones v);
    const std::string& Grouping() const { return FGrouping; }
    void SetGrouping(const std::string& v);
    const std::string& Miembros() const { return FMiembros; }
    virtual void SetMiembros(const std::string& v);
    const std::vector<std::string>& LookupList() const { return FLookupList; }
    // Copies the lines; an empty list clears it.
    void SetLookupList(const std::vector<std::string>& lines) { FLookupList = lines; }

    TOvdaOnFieldGetTextEvent OnGetText;
    TOvdaOnFieldSetTextEvent OnSetText;
    TOvdaOnGetGraphValue OnGetRelativeValue;

    // The sum column holding this descriptor as a member (set by the last binding).
    TOvdaColumnasItemGroup* ItemGroup() const { return FItemGroup; }
    void SetItemGroup(TOvdaColumnasItemGroup* v) { FItemGroup = v; }

    // --- derived ----------------------------------------------------------------
    bool EsLlave() const { return FTipo == tcLlave; }
    bool EsAgregado() const { return FTipo == tcLlave && FOpciones.Contains(opAgrupar); }
    bool EsCasilla() const { return FOpciones.Contains(opCasilla); }
    bool EsPadron() const { return FTipo == tcPadron; }
    bool EsPartido() const { return FTipo == tcPartido; }
    bool EsSumatoria() const { return FTipo == tcSumatoria; }
    bool EsDenomPE() const { return FOpciones.Contains(opDenomParticip) && EsPadron(); }
    virtual bool EsGraficable() const { return FTipo == tcPartido; }
    virtual bool EsMapeable() const { return FTipo == tcPartido; }
    virtual bool EsGrupo() const { return false; }
    bool CanGraph() const;
    std::string MainGroup() const;
    // The dataset field a server binds this descriptor to (stored FieldName).
    virtual std::string ColumnKey() const { return FFieldName; }
    // Members of a sum group; nullptr for an ordinary descriptor.
    virtual const std::vector<TOvdaColumnasItem*>* MemberItems() const { return nullptr; }
    TOvdaColumnas* Columnas() const { return FColumnas; }
    std::string DisplayName() const;

    // --- operations ---------------------------------------------------------------
    // The bound field's get-text request: value text, lookup list (display only), hook.
    virtual void DoFieldGetText(TField& field, std::string& text, bool displayText);
    virtual void DoFieldSetText(TField& field, const std::string& text);
    virtual void LinkMembers() {}
    virtual bool Contains(const TOvdaColumnasItem*) const { return false; }
    // Share of the column at a grouping level: the hook, else the value over
    // the main total; NaN without a value, +inf when the division fails.
    double DoGetRelativeValue(TOvdaResultadosServer& server, int groupLevel);

protected:
    TOvdaColumnas* FColumnas;
    std::string FMiembros;

private:
    std::string FAcronimo;
    uint32_t FColor = 0;
    std::string FEncabezado;
    std::string FPctEncabezado;
    std::string FFieldName;
    int FImageIndex = -1;
    std::vector<std::string> FLookupList;
    std::string FNombre;
    TOpciones FOpciones;
    TTipoCampo FTipo = tcIndefinido;
    int FWidth = DefaultColumnWidth;
    TColumnOption FTreeOpts = DefaultTreeOpts;
    std::string FGrouping;
    TOvdaColumnasItemGroup* FItemGroup = nullptr;
    int FCollectionIndex = -1; // position in the owning collection

    friend class TOvdaColumnas;
    bool ListLoading() const;
};

// The sum of a common candidacy and its member parties: one contender in
// place of its members. Its share is taken of the valid votes ("VotVal").
class TOvdaColumnasItemGroup : public TOvdaColumnasItem {
public:
    explicit TOvdaColumnasItemGroup(TOvdaColumnas* columnas);
    static std::unique_ptr<TOvdaColumnasItem> Create(TOvdaColumnas& owner);
    void Assign(const TOvdaColumnasItem& source) override;

    // Stores the text and resolves each name to the descriptor of that exact
    // Nombre; names that match none are skipped and listed in UnmatchedMembers.
    void SetMiembros(const std::string& v) override;
    bool EsGraficable() const override { return EsMapeable(); }
    bool EsMapeable() const override { return true; }
    bool EsGrupo() const override { return true; }
    std::string ColumnKey() const override;
    const std::vector<TOvdaColumnasItem*>* MemberItems() const override { return &FMemberItems; }
    void LinkMembers() override;
    bool Contains(const TOvdaColumnasItem* col) const override;

    TOvdaColumnasItem* GroupSource() const { return FGroupSource; }
    void SetGroupSource(TOvdaColumnasItem* v) { FGroupSource = v; }
    const std::vector<std::string>& UnmatchedMembers() const { return FUnmatched; }

    // The hook every group installs: value over the group total "VotVal"; a
    // missing, empty or zero total answers +inf (a station not installed).
    static void GroupRelativeValue(TOvdaResultadosServer& server, int groupLevel, double& value);

private:
    std::vector<TOvdaColumnasItem*> FMemberItems; // not owned
    TOvdaColumnasItem* FGroupSource = nullptr;    // not owned
    std::vector<std::string> FUnmatched;
};

// The owned collection of descriptors (groups included, after the others).
class TOvdaColumnas {
public:
    TOvdaColumnas(TOvdaColumnasList* list,
                  TOvdaColumnasClass itemClass = &TOvdaColumnasItem::Create);
    TOvdaColumnas(const TOvdaColumnas&) = delete;
    TOvdaColumnas& operator=(const TOvdaColumnas&) = delete;

    TOvdaColumnasList* Owner() const { return FList; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TOvdaColumnasItem& Add();
    TOvdaColumnasItemGroup& AddGroup();
    // Nombre, then FieldName (aFieldName or aNombre), Tipo, Opciones: the options
    // are normalised against the final kind.
    TOvdaColumnasItem& AddOvdaColumn(const std::string& aNombre, const std::string& aFieldName,
                                     TTipoCampo aTipo, TOpciones aOpciones);
    TOvdaColumnasItem& AddOvdaColumn(const std::string& aNombre, TTipoCampo aTipo,
                                     TOpciones aOpciones) {
        return AddOvdaColumn(aNombre, aNombre, aTipo, aOpciones);
    }
    TOvdaColumnasItem& GetColumnas(int index) const;
    TOvdaColumnasItem& operator[](int index) const { return GetColumnas(index); }
    // Copies value into the item at index.
    void SetColumnas(int index, const TOvdaColumnasItem& value);
    void Clear();
    // Copies every item of source, groups as groups (members and sources
    // re-pointed into this collection).
    void Assign(const TOvdaColumnas& source);
    int IndexOf(const TOvdaColumnasItem* item) const;
    // Changes when items are removed or overwritten (not when added): what a
    // reader kept of the items is stale then.
    uint64_t Generation() const { return FGeneration; }

    // First item whose Nombre equals nom exactly, or nullptr.
    TOvdaColumnasItem* GetItemByName(const std::string& nom) const;
    TOvdaColumnasItem* DenominadorPE() const;

private:
    TOvdaColumnasList* FList;
    TOvdaColumnasClass FItemClass;
    std::vector<std::unique_ptr<TOvdaColumnasItem>> FItems;
    uint64_t FGeneration = 0;
};

// The shared list of descriptors.
class TOvdaColumnasList {
public:
    TOvdaColumnasList();
    ~TOvdaColumnasList();
    TOvdaColumnasList(const TOvdaColumnasList&) = delete;
    TOvdaColumnasList& operator=(const TOvdaColumnasList&) = delete;

    TOvdaColumnas& OvdaColumnas() { return *FOvdaColumnas; }
    const TOvdaColumnas& OvdaColumnas() const { return *FOvdaColumnas; }
    // Copies source's items; nullptr empties the collection.
    void SetOvdaColumnas(const TOvdaColumnas* source);
    int ColumnCount() const { return FOvdaColumnas->Count(); }

    TOvdaImages* Images() const { return FImages; }
    void SetImages(TOvdaImages* images);

    TOvdaColumnasItem& GetOvdaColumnasByIndex(int idx) const {
        return FOvdaColumnas->GetColumnas(idx);
    }
    // Case-insensitive, first match, nullptr when none.
    TOvdaColumnasItem* GetOvdaColumnasByName(const std::string& aName) const;
    TOvdaColumnasItem* GetOvdaColumnasByFieldName(const std::string& fieldName) const;

    // Appends one sum group per common candidacy present now, in list order.
    void CreateCandComSumItems();

    // Set while the list is read from its stored form: option normalisation
    // then keeps opAgrupar/opCasilla whatever the kind read so far.
    bool Loading() const { return FLoading; }
    void SetLoading(bool v) { FLoading = v; }

    // Servers that hold this list are told when it is destroyed.
    void FreeNotification(TOvdaResultadosServer* server);
    void RemoveFreeNotification(TOvdaResultadosServer* server);

private:
    friend class TOvdaImages;
    std::unique_ptr<TOvdaColumnas> FOvdaColumnas;
    TOvdaImages* FImages = nullptr;
    bool FLoading = false;
    std::vector<TOvdaResultadosServer*> FNotified;
};
