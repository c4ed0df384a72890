// Adding an election to the archive from the results people receive: the
// file is read (CSV, dBASE or the workbook we export), its columns matched
// to the shared descriptors or to new parties, every row checked against the
// state's geography and the rules of a results table, and the election
// written (results file, catalogue row, new descriptors) all at once. The
// command-line tool and the program's dialog share it.
#pragma once

#include "storage/TableImport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TVelaDataMod;
class TOvdaColumnasItem;
class TOvdaColumnasList;
class TClientDataSet;

struct TEleccionNueva {
    std::string Resultados; // the results file
    std::string Tipo;       // a kind word or a Tipo code (TipoDeEleccion)
    int Anio = 0;
    std::string Descripcion;
    std::string Plano; // map plan; empty: the default one
    bool Extraordinaria = false;
    std::string Partidos; // CSV of new parties: acronym, name, colour; empty: none
    std::string Comentarios;
    std::string Orden; // leading columns, comma list; empty: the three with most votes
};

struct TProblema {
    int Linea = 0;       // 0: not tied to a line of the file
    std::string Columna; // heading; empty: the row or the file
    std::string Mensaje;
};

// The Tipo text of a kind given as a word ("ayuntamiento", "diputados-local",
// "diputados-federal", "gobernador", "presidente", "senadores", without regard
// to case or accents) or as a code ("LOD"); the second letter says whether
// the election is extraordinary. Empty when the text names no kind.
std::string TipoDeEleccion(const std::string& text, bool extraordinaria);
// The kinds TipoDeEleccion knows, for usage texts and the dialog.
const std::vector<std::string>& PalabrasDeTipo();

class TAgregarEleccion {
public:
    // Reads the files and runs every check; what is wrong, with the options
    // or the files, becomes a problem, never an exception.
    TAgregarEleccion(TVelaDataMod& dm, TEleccionNueva eleccion);
    ~TAgregarEleccion();
    TAgregarEleccion(const TAgregarEleccion&) = delete;
    TAgregarEleccion& operator=(const TAgregarEleccion&) = delete;

    // The first kMaxProblemas problems, in file order; ProblemCount counts all.
    static constexpr size_t kMaxProblemas = 100;
    const std::vector<TProblema>& Problemas() const { return FProblemas; }
    size_t ProblemCount() const { return FProblemCount; }
    bool Correcta() const { return FProblemCount == 0; }
    // The problems as text, one a line ("línea 3, columna PAN: …"), and a
    // last line counting those left out.
    std::string Informe() const;

    // "CSV, Windows-1252, separador ';'" and the like; empty when unread.
    const std::string& Formato() const { return FFormato; }
    // Rows read from the file.
    int Filas() const { return static_cast<int>(FTable.Rows.size()); }
    const std::string& Tipo() const { return FTipo; }
    std::string IndexFields() const;
    // Names of the parties the election brings into the column list.
    std::vector<std::string> PartidosNuevos() const;

    // Writes the election into folder (db/, config.xml, columnas.xml) so that
    // the folder is either fully changed or as it was; raises on failure and
    // when there are problems. onStep is the writer's step hook (for tests).
    // Answers the catalogue key given to the election.
    int Escribir(const std::string& folder,
                 const std::function<void(const std::string& step)>& onStep = {});
    const std::string& NombreTabla() const { return FNombreTabla; }

    // PNG bytes of a new party's emblem (number, acronym, colour 0x00BBGGRR);
    // this module has no painter, so the caller draws. Unset: no emblem file.
    std::function<std::string(int imageIndex, const std::string& acronimo, uint32_t color)>
        DibujarEmblema;

private:
    struct TColumna;
    void Problema(int linea, const std::string& columna, const std::string& mensaje);
    void LeerPartidos();
    void ClasificarColumnas();
    void RevisarFilas();
    std::string Orden() const;
    std::string ElegirNombreTabla(const std::string& folder) const;

    TVelaDataMod& FDm;
    TEleccionNueva FEleccion;
    std::string FTipo, FFormato, FNombreTabla;
    TImportedTable FTable;
    std::vector<TColumna> FColumnas;
    std::unique_ptr<TOvdaColumnasList> FNuevos; // descriptors of new parties
    std::vector<std::vector<int64_t>> FRows;    // per row, per stored column
    std::vector<TProblema> FProblemas;
    size_t FProblemCount = 0;
};

// Where the emblem of an added party, number imageIndex, lies in folder.
std::string ArchivoDeEmblema(const std::string& folder, int imageIndex);

// Removes an election that was added to folder: its catalogue row and its
// results file. An election that is not an added one (a key below
// kFirstAddedKey, or one not in the folder's catalogue) raises Exception.
void QuitarEleccion(const std::string& folder, int key);
