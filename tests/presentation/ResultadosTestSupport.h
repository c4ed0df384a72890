// A results tree over a small results table built in the test: the fixture
// column list (keys, ListaNominal, PAN, PRI, NA, CC_PAN_NA, NoReg, Nulos,
// VotosTotales and the sum group of CC_PAN_NA) and rows given as integers.
#pragma once

#include "PageLayoutTestSupport.h"
#include "presentation/Pages.h"
#include "presentation/ResultadosVirtualTree.h"
#include "results/ColumnasFile.h"

#include <QLocale>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using O = std::optional<int>;

struct TTreeFixture {
    std::unique_ptr<TOvdaColumnasList> list;
    TClientDataSet source;
    TOvdaResultadosServer server;
    std::unique_ptr<TOvdaResultadosVirtualDrawTree> tree;

    TTreeFixture(const std::vector<std::string>& fields, const std::vector<std::vector<O>>& rows) {
        TestApp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        list = std::make_unique<TOvdaColumnasList>();
        LoadColumnasListFromFile(*list, VELAMAR_TEST_DATA "/columnas_prueba.xml");
        list->CreateCandComSumItems();
        for (const std::string& f : fields)
            source.AddFieldDef(f, TFieldType::ftInteger);
        source.CreateDataSet();
        for (const auto& r : rows) {
            source.Append();
            for (size_t i = 0; i < r.size(); ++i)
                if (r[i]) source.Fields(static_cast<int>(i)).SetAsInteger(*r[i]);
            source.Post();
        }
        server.SetColumnasList(list.get());
        server.SetSourceDataSet(&source);
        server.Open();
        tree = std::make_unique<TOvdaResultadosVirtualDrawTree>();
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(11);
        tree->setFont(f);
        tree->SetResultadosDataSource(&server);
        tree->SetRootDisplayLabel(QStringLiteral("Quenara"));
        tree->SetActive(true);
    }
    ~TTreeFixture() { QLocale::setDefault(QLocale::c()); }

    TOvdaResultadosModel& Model() { return tree->Model(); }
    TResultadosNode* Root() { return tree->StateRootNode(); }
    // Child i of node, built when needed.
    TResultadosNode* Child(TResultadosNode* node, int i) {
        Model().InitDataNode(node);
        return i < node->Count() ? &node->Child(i) : nullptr;
    }
    int ColumnOf(const std::string& fieldName) {
        for (int i = 0; i < Model().ColumnCount(); ++i)
            if (Model().Column(i).Descriptor &&
                Model().Column(i).Descriptor->FieldName() == fieldName)
                return i;
        return -1;
    }
    QString Text(TResultadosNode* node, int column) {
        return Model().data(Model().IndexOf(node, column)).toString();
    }
};

// Distrito, Municipio, Seccion, CveCasilla, ListaNominal, PAN, PRI, NA, Nulos.
inline const std::vector<std::string> kFields = {
    "Distrito", "Municipio", "Seccion", "CveCasilla", "ListaNominal", "PAN", "PRI", "NA", "Nulos"};
// Two districts: the first with two municipalities, the second with a tie.
inline const std::vector<std::vector<O>> kRows = {
    {1, 1, 101, 0, 500, 100, 120, 10, 4},   {1, 1, 101, 1, 450, 90, 80, 5, 3},
    {1, 2, 102, 0, 300, 50, 50, O{}, 2},    {2, 3, 201, 0, 400, 70, 70, 4, 1},
    {2, 3, 202, 0, 2000, 1234, 1000, 4, 1},
};
