// What the catalogue fuzz target does with one input, shared with the test
// that replays the kept corpus: the bytes become the data folder's config.xml,
// a data module opens it (with a small column list and district names in
// memory), and every catalogue question is asked of every row, with the
// election's layers requested. Answers "ok" or the error, its folder named DIR.
#pragma once

#include "RunResults.h"
#include "datamodule/VelaDataModule.h"
#include "results/ColumnasFile.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzzrun {

inline const std::string& CatalogueDir() {
    static const std::string dir = [] {
        const auto d = std::filesystem::temp_directory_path() /
                       ("velamar_fuzz_catalogue_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "db");
        return d.string();
    }();
    return dir;
}

inline std::optional<std::string> CatalogueResource(const std::string& name) {
    if (name == "columnas.xml") {
        static const std::string columns = [] {
            TClientDataSet ds;
            SaveColumnasList(ResultsList(), ds);
            return ds.Data(dfXML);
        }();
        return columns;
    }
    if (name == "distritos.xml")
        return std::string(
            "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Lista\" "
            "fieldtype=\"string\" WIDTH=\"10\"/><FIELD attrname=\"Lineas\" fieldtype=\"bin.hex\" "
            "SUBTYPE=\"Text\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW Lista=\"LOC1977\" "
            "Lineas=\"Distrito "
            "inv&#225;lido&#013;&#010;Uno&#013;&#010;Dos\"/></ROWDATA></DATAPACKET>");
    return std::nullopt;
}

inline std::string RunCatalogue(const std::string& bytes) {
    const std::string dir = CatalogueDir();
    {
        std::ofstream out(dir + "/config.xml", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    try {
        TVelaDataMod dm(dir, &CatalogueResource);
        std::vector<int> keys;
        TClientDataSet& cat = dm.cdsTablesIndex;
        for (cat.First(); !cat.Eof(); cat.Next())
            keys.push_back(static_cast<int>(cat.FieldByName("Key").AsInteger()));
        for (const int key : keys) {
            if (!dm.LocateTableIndexRecord(key)) continue;
            (void)dm.GetAnioAsInt(key);
            (void)dm.GetTipoEleccion(key);
            (void)dm.GetEsTipoLocal(key);
            (void)dm.HidePlano(key);
            (void)dm.GetHeader(key, "&elecc; &TIPO; &anio;");
            (void)dm.GetGrupo(key), (void)dm.GetNombreTabla(key), (void)dm.GetIndexFields(key);
            (void)dm.GetDescripcion(key), (void)dm.GetComentarios(key), (void)dm.GetOrden(key);
            dm.SetActiveResultsKey(key);
            for (const char* layer :
                 {"ESTADO", "MUNICIPIO", "DISTRITO", "SECCION", "CABECERA_MUNICIPAL"})
                (void)dm.GetShape(key, layer, 8);
        }
    } catch (const Exception& e) {
        // The folder differs from run to run; the message names it.
        std::string message = e.what();
        for (size_t at; (at = message.find(dir)) != std::string::npos;)
            message.replace(at, dir.size(), "DIR");
        return message;
    }
    return "ok";
}

} // namespace fuzzrun
