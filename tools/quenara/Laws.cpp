/*
 * Defines three functions, each returning a reference to a function-local static TLawText built
 * from four strings: an identifier, a title, a preamble and a body. Each body marks titles with
 * "#", chapters with "##" and list items with "-". Bracketed references take the form [ID N],
 * naming another text by its identifier, or [art N] within the same text. Several figures recur
 * across the texts: twenty-four districts, one hundred thirteen municipalities, eleven
 * proportional seats, a three percent threshold and the first Sunday of July. Changing one of them
 * in only one text makes the texts disagree.
 */
#include "Laws.h"

// Invented texts. They read like the laws of a Mexican state on elections,
// but every institution, number and date of Quenara is made up.

const TLawText& ConstitucionQuenara() {
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // and lasts until the program ends, so the returned reference stays valid and later calls
    // rebuild nothing. The preamble is split over adjacent literals that the compiler joins. Every
    // piece but the last ends in a space so that words do not run together. The body is a raw
    // string, so quotes and line breaks need no escaping. It starts straight after the opening
    // delimiter, with no leading newline, and ends with a newline before the closing one, so its
    // last paragraph is terminated like the others.
    static const TLawText law{
        "CONSTITUCION_QUEN", "Constitución Política del Estado Libre y Soberano de Quenara",
        "El Congreso Constituyente del Estado de Quenara, en ejercicio de la soberanía que el "
        "pueblo "
        "quenarense deposita en él, decreta la presente Constitución, que rige la organización del "
        "poder público del Estado y los derechos políticos de sus habitantes.",
        R"(# Del Estado y su soberanía
## Disposiciones fundamentales
El Estado de Quenara es libre y soberano en todo lo concerniente a su régimen interior y forma parte integrante de la Federación de los Estados Unidos Mexicanos.
La soberanía del Estado reside esencial y originariamente en el pueblo, que la ejerce por medio de los Poderes del Estado y de los Ayuntamientos, en los términos de esta Constitución.
El Estado adopta para su régimen interior la forma de gobierno republicano, representativo, democrático, laico y popular, y tiene como base de su división territorial y de su organización política y administrativa el Municipio Libre.
El territorio del Estado comprende ciento trece municipios, cuya denominación, cabecera y límites establece la ley orgánica municipal. La capital del Estado es la ciudad de Quenara.
## De los quenarenses y los ciudadanos
Son quenarenses las personas nacidas en el territorio del Estado y los mexicanos con residencia efectiva en él de cuando menos tres años.
Son ciudadanos del Estado los quenarenses que hayan cumplido dieciocho años y tengan un modo honesto de vivir.
Son derechos de los ciudadanos quenarenses:
- Votar en las elecciones populares;
- Poder ser votados para todos los cargos de elección popular, teniendo las calidades que establece la ley;
- Asociarse libre y pacíficamente para tomar parte en los asuntos políticos del Estado;
- Participar en los procesos de consulta popular, plebiscito y referéndum que prevea la ley.
Son obligaciones de los ciudadanos inscribirse en el Registro Federal de Electores, votar en las elecciones en la sección electoral que les corresponda y desempeñar las funciones electorales para las que sean designados.
# De las elecciones
## Principios de la función electoral
La renovación de los Poderes Legislativo y Ejecutivo y de los Ayuntamientos se realizará mediante elecciones libres, auténticas y periódicas, por sufragio universal, libre, secreto y directo.
La organización de las elecciones es una función estatal que se realiza a través de un organismo público autónomo denominado Instituto Electoral de Quenara, dotado de personalidad jurídica y patrimonio propios. En el ejercicio de esta función serán principios rectores la certeza, legalidad, independencia, imparcialidad, máxima publicidad y objetividad.
El Consejo General del Instituto Electoral de Quenara se integra por un consejero presidente y seis consejeros electorales con voz y voto, por un secretario ejecutivo y por un representante de cada partido político, con voz pero sin voto. El Código Electoral regulará su funcionamiento.
Las elecciones ordinarias se celebrarán el primer domingo de julio del año que corresponda. La ley fijará las fechas de las elecciones extraordinarias, que no podrán restringir los derechos que esta Constitución reconoce a los ciudadanos y a los partidos políticos.
## De los partidos políticos
Los partidos políticos son entidades de interés público; tienen como fin promover la participación del pueblo en la vida democrática y hacer posible el acceso de los ciudadanos al ejercicio del poder público. Los partidos políticos nacionales y los estatales registrados ante el Instituto podrán participar en las elecciones del Estado.
La ley garantizará que los partidos políticos cuenten de manera equitativa con elementos para llevar a cabo sus actividades, y señalará las reglas a que se sujetarán el financiamiento público, el acceso a los medios de comunicación y los topes de gastos de campaña.
Los partidos políticos podrán postular candidatos en coalición o en candidatura común, en los términos y con los requisitos que establezca el Código Electoral.
## Del sistema de medios de impugnación
Para garantizar los principios de constitucionalidad y legalidad de los actos y resoluciones electorales, la ley establecerá un sistema de medios de impugnación, que dará definitividad a las distintas etapas de los procesos electorales. El Tribunal Electoral del Estado de Quenara será la máxima autoridad jurisdiccional en la materia.
En materia electoral la interposición de los medios de impugnación no producirá efectos suspensivos sobre la resolución o el acto impugnado.
# Del Poder Legislativo
## De la integración de la Legislatura
El Poder Legislativo se deposita en una asamblea denominada Legislatura del Estado, que se renovará en su totalidad cada tres años.
La Legislatura se integra con veinticuatro diputados electos según el principio de mayoría relativa, mediante el sistema de distritos electorales uninominales, y con once diputados electos según el principio de representación proporcional, mediante el sistema de listas votadas en una circunscripción plurinominal que comprende todo el territorio del Estado.
Para tener derecho a la asignación de diputados de representación proporcional, un partido político deberá acreditar que participa con candidatos a diputados de mayoría relativa en cuando menos dos terceras partes de los distritos y obtener al menos el tres por ciento de la votación válida emitida en el Estado. La asignación se hará conforme a la fórmula de cociente natural y resto mayor que establece el Código Electoral, en el orden de la lista de cada partido ([CEEQUEN 23]).
Ningún partido político podrá contar con más de veintidós diputados por ambos principios.
## De los requisitos para ser diputado
Para ser diputado se requiere ser ciudadano quenarense en pleno ejercicio de sus derechos, tener veintiún años cumplidos el día de la elección y residir en el Estado cuando menos tres años antes de ella.
No podrán ser diputados los servidores públicos del Estado o de los municipios con funciones de dirección, ni los consejeros y magistrados electorales, salvo que se separen de su cargo noventa días antes de la elección.
# Del Poder Ejecutivo
## Del Gobernador
El ejercicio del Poder Ejecutivo se deposita en un solo individuo, que se denomina Gobernador del Estado de Quenara.
La elección del Gobernador será directa y por mayoría relativa en todo el territorio del Estado. El Gobernador entrará a ejercer su cargo el primero de octubre siguiente a la elección y durará en él seis años.
Para ser Gobernador se requiere ser ciudadano mexicano por nacimiento, quenarense en pleno ejercicio de sus derechos, tener treinta años cumplidos el día de la elección y una residencia efectiva en el Estado no menor de cinco años inmediatamente anteriores a ella.
El ciudadano que haya desempeñado el cargo de Gobernador, electo popularmente o con el carácter de interino, provisional o sustituto, en ningún caso y por ningún motivo podrá volver a desempeñarlo.
# Del Municipio Libre
## De los Ayuntamientos
Cada municipio será gobernado por un Ayuntamiento de elección popular directa, integrado por un presidente municipal, uno o dos síndicos y el número de regidores de mayoría relativa y de representación proporcional que determine el Código Electoral conforme a la población del municipio.
Los Ayuntamientos se renovarán cada tres años. La planilla que obtenga la mayoría de votos en la elección municipal obtendrá la presidencia, las sindicaturas y las regidurías de mayoría relativa.
Las regidurías de representación proporcional se asignarán entre los partidos políticos que no hayan obtenido la mayoría y hayan alcanzado al menos el tres por ciento de la votación válida emitida en el municipio, conforme a la fórmula que establezca la ley ([CEEQUEN 25] y [CEEQUEN 26]).
# De la reforma de la Constitución
## Del procedimiento de reforma
Esta Constitución puede ser adicionada o reformada. Para que las adiciones o reformas lleguen a ser parte de ella se requiere que la Legislatura, por el voto de las dos terceras partes de sus integrantes, las apruebe, y que sean aprobadas por la mayoría de los Ayuntamientos.
Las reformas a las disposiciones en materia electoral deberán promulgarse y publicarse por lo menos noventa días antes de que inicie el proceso electoral en que vayan a aplicarse, y durante éste no podrá haber modificaciones fundamentales.
)"};
    // Every call returns the same object.
    return law;
}

// The body's references [CEEQUEN 23], [CEEQUEN 25] and [CEEQUEN 26] name this text by its
// identifier.
const TLawText& CodigoElectoral() {
    // "CEEQUEN" is the identifier that the constitution's references use, so renaming it here
    // detaches them. The definitions list near the top gives the terms that the allocation
    // chapter's steps then apply in order. Those terms are the valid vote, the effective vote, the
    // natural quotient and the largest remainder. For example, with eleven seats and an effective
    // vote of 110000 the quotient is 10000. A party with 34500 votes first receives three seats
    // with a remainder of 4500, and any seats still left go to the largest remainders. The [art
    // 23] reference points back into this same body.
    static const TLawText law{
        "CEEQUEN", "Código Electoral del Estado de Quenara",
        "Las disposiciones de este Código son de orden público y de observancia general en el "
        "Estado de "
        "Quenara, y reglamentan las normas constitucionales relativas a los derechos políticos de "
        "los "
        "ciudadanos, a los partidos políticos y a la organización de las elecciones locales.",
        R"(# Disposiciones preliminares
## Objeto y aplicación
Este Código tiene por objeto regular la preparación, desarrollo y vigilancia de los procesos electorales ordinarios y extraordinarios para elegir al Gobernador, a los diputados de la Legislatura y a los integrantes de los Ayuntamientos del Estado.
La aplicación de este Código corresponde al Instituto Electoral de Quenara, al Tribunal Electoral del Estado y a la Legislatura, en sus respectivos ámbitos de competencia. La interpretación se hará conforme a los criterios gramatical, sistemático y funcional.
Para los efectos de este Código se entiende por:
- Votación total emitida: la suma de todos los votos depositados en las urnas;
- Votación válida emitida: la que resulte de restar a la votación total emitida los votos nulos y los votos a favor de candidatos no registrados;
- Votación efectiva: la que resulte de restar a la votación válida emitida los votos de los partidos que no alcancen el porcentaje mínimo de asignación y los votos emitidos en favor de coaliciones o candidaturas comunes sin distinción de partido;
- Cociente natural: el resultado de dividir la votación efectiva entre el número de cargos por repartir;
- Resto mayor: el remanente más alto entre los restos de las votaciones de cada partido, una vez hecha la distribución por cociente natural.
## De los derechos y obligaciones de los ciudadanos
Votar constituye un derecho y una obligación de los ciudadanos que se ejerce para integrar los órganos de elección popular del Estado. El voto es universal, libre, secreto, directo, personal e intransferible.
Para ejercer el derecho de voto, los ciudadanos deberán estar inscritos en la lista nominal de electores de la sección correspondiente a su domicilio y contar con su credencial para votar.
# Del Instituto Electoral de Quenara
## Integración y atribuciones
El Instituto Electoral de Quenara es el organismo público autónomo, depositario de la autoridad electoral, responsable del ejercicio de la función estatal de organizar las elecciones. Su sede es la capital del Estado y ejerce sus funciones en todo el territorio mediante consejos distritales y municipales.
Son atribuciones del Consejo General:
- Vigilar el cumplimiento de las disposiciones constitucionales y legales en materia electoral;
- Registrar las plataformas electorales y las candidaturas a Gobernador y a diputados por el principio de representación proporcional;
- Efectuar el cómputo estatal de la elección de Gobernador y declarar la validez de la elección;
- Efectuar la asignación de diputados y regidores de representación proporcional;
- Publicar los resultados de las elecciones por sección y por casilla.
Los consejos distritales funcionan durante el proceso electoral en cada uno de los veinticuatro distritos electorales uninominales; los consejos municipales, en cada uno de los ciento trece municipios.
## De las secciones y las casillas
La sección electoral es la demarcación territorial en que se dividen los distritos para la inscripción de los ciudadanos en la lista nominal y la recepción del voto. Cada sección tendrá como mínimo cincuenta y como máximo mil quinientos electores.
Por cada setecientos cincuenta electores o fracción de una sección se instalará una casilla para recibir la votación de los ciudadanos residentes en ella. Cuando las condiciones geográficas de una sección hagan difícil el acceso de todos los electores a un mismo sitio, podrán instalarse casillas extraordinarias en lugares de fácil acceso.
El Consejo General determinará la instalación de casillas especiales para la recepción del voto de los electores que se encuentren transitoriamente fuera de la sección correspondiente a su domicilio.
# De los partidos políticos
## Del registro y las prerrogativas
Los partidos políticos nacionales con registro vigente podrán participar en las elecciones locales con la sola acreditación ante el Instituto. Las organizaciones de ciudadanos que pretendan constituirse en partido político estatal deberán obtener su registro ante el Consejo General.
El partido político estatal que no obtenga por lo menos el dos por ciento de la votación válida emitida en la elección de diputados perderá su registro.
## De las coaliciones y candidaturas comunes
Los partidos políticos podrán formar coaliciones para las elecciones de Gobernador, diputados y Ayuntamientos. Los votos emitidos en favor de la coalición se contarán para el candidato de ésta; en la boleta aparecerá un solo emblema de la coalición.
Dos o más partidos podrán postular un mismo candidato en candidatura común sin formar coalición. Cada partido conservará su emblema en la boleta; los votos marcados en más de un emblema de la candidatura común contarán para el candidato y se registrarán en una columna propia del acta.
# Del proceso electoral
## De sus etapas
El proceso electoral ordinario se inicia en la primera semana de enero del año de la elección y concluye con la declaración de validez de las elecciones o con la última resolución del Tribunal Electoral. Comprende las etapas de preparación de la elección, jornada electoral y resultados y declaraciones de validez.
## De la jornada electoral
El primer domingo de julio del año de la elección, a las ocho horas, los integrantes de las mesas directivas de casilla procederán a su instalación en presencia de los representantes de los partidos políticos.
La votación se cerrará a las dieciocho horas. Podrá cerrarse antes sólo cuando el presidente y el secretario certifiquen que hubieren votado todos los electores inscritos en la lista nominal correspondiente.
Cerrada la votación, los integrantes de la mesa directiva procederán al escrutinio y cómputo de los votos sufragados en la casilla, y harán constar en el acta el número de electores que votó, el de votos emitidos en favor de cada partido, coalición o candidatura común, el de votos nulos y el de votos a favor de candidatos no registrados.
Se contará como nulo cualquier voto emitido en forma distinta a la señalada en la ley, o cuando el elector marque dos o más emblemas de partidos que no formen coalición ni candidatura común.
## De los cómputos
Los consejos distritales celebrarán sesión el miércoles siguiente al día de la elección para hacer el cómputo distrital de las elecciones de Gobernador y de diputados. El cómputo de la elección de diputados de mayoría relativa será la suma de los resultados de las actas de escrutinio y cómputo de las casillas del distrito.
El consejo distrital expedirá la constancia de mayoría y validez a la fórmula de candidatos a diputados que haya obtenido el mayor número de votos en el distrito.
# De la asignación por representación proporcional
## De los diputados
Para la asignación de los once diputados de representación proporcional se seguirá el procedimiento siguiente:
- Se determinará la votación válida emitida en el Estado en la elección de diputados;
- Se excluirá a los partidos que no hayan obtenido al menos el tres por ciento de esa votación, así como los votos emitidos en favor de coaliciones o candidaturas comunes sin distinción de partido, para obtener la votación efectiva;
- Se dividirá la votación efectiva entre el número de diputaciones por repartir para obtener el cociente natural;
- Se asignarán a cada partido tantas diputaciones como veces contenga su votación el cociente natural;
- Si quedaren diputaciones por repartir, se asignarán por resto mayor, siguiendo el orden decreciente de los restos de votación de cada partido.
Las diputaciones que correspondan a cada partido se asignarán en el orden de prelación de su lista de candidatos registrada ante el Consejo General.
## De los regidores
En cada municipio, las regidurías de representación proporcional se asignarán entre los partidos que no hayan obtenido la mayoría y hayan alcanzado el tres por ciento de la votación válida emitida en el municipio, aplicando en lo conducente el procedimiento del [art 23].
El número de regidores de cada Ayuntamiento será el siguiente:
- En los municipios de hasta veinte mil electores: cuatro regidores de mayoría relativa y tres de representación proporcional, con un síndico;
- En los municipios de más de veinte mil y hasta cien mil electores: seis regidores de mayoría relativa y cuatro de representación proporcional, con dos síndicos;
- En los municipios de más de cien mil electores: nueve regidores de mayoría relativa y seis de representación proporcional, con dos síndicos.
# De la información de los resultados
## De la publicidad de los resultados
El Instituto publicará los resultados de cada elección por distrito, municipio, sección y casilla, y los conservará en un archivo histórico de consulta pública.
Las constancias de mayoría y las de asignación por representación proporcional se publicarán en el Periódico Oficial del Estado dentro de los diez días siguientes a su expedición.
)"};
    // The same object is returned on every call, so callers may keep the reference.
    return law;
}

// The body cites [art 12] of its own text twice, in the chapter on annulling an election.
const TLawText& LeyJusticiaElectoral() {
    // The identifier "LJEPCEQ" appears nowhere in the other two bodies, so neither of them links
    // to this text. Its figures are the four-day filing deadline, the twenty percent of polling
    // places that voids an election, the forty-five days to call a new one and the forty percent
    // turnout that makes a plebiscite or referendum binding. These figures appear only here. The
    // preamble follows the same joined-literal pattern as the other two laws.
    static const TLawText law{
        "LJEPCEQ", "Ley de Justicia Electoral y de Participación Ciudadana del Estado de Quenara",
        "Esta Ley establece el sistema de medios de impugnación que garantiza que los actos y "
        "resoluciones de las autoridades electorales del Estado se sujeten a los principios de "
        "constitucionalidad y legalidad, y regula los instrumentos de participación ciudadana.",
        R"(# Disposiciones generales
## Del objeto de la Ley
La presente Ley es de orden público y de observancia general en el Estado de Quenara. Tiene por objeto garantizar la definitividad de las etapas de los procesos electorales y la protección de los derechos político-electorales de los ciudadanos.
El sistema de medios de impugnación se integra por:
- El recurso de revisión, para impugnar actos de los consejos distritales y municipales;
- El recurso de apelación, para impugnar actos y resoluciones del Consejo General;
- El juicio de nulidad, para impugnar los resultados de los cómputos y la validez de las elecciones;
- El juicio para la protección de los derechos político-electorales del ciudadano.
Corresponde al Tribunal Electoral del Estado de Quenara resolver en única instancia los recursos de apelación, los juicios de nulidad y los juicios ciudadanos; al Consejo General del Instituto, los recursos de revisión.
## De los plazos y términos
Durante el proceso electoral todos los días y horas son hábiles. Los plazos se computarán de momento a momento y, si están señalados por días, éstos se considerarán de veinticuatro horas.
Los medios de impugnación deberán presentarse dentro de los cuatro días contados a partir del día siguiente a aquél en que se tenga conocimiento del acto o resolución impugnado.
# De las reglas comunes
## De la presentación de los medios de impugnación
Los medios de impugnación deberán presentarse por escrito ante la autoridad señalada como responsable del acto o resolución impugnado, y cumplir los requisitos siguientes:
- Hacer constar el nombre del actor y su domicilio para recibir notificaciones;
- Acompañar los documentos necesarios para acreditar la personería del promovente;
- Identificar el acto o resolución impugnado y la autoridad responsable;
- Mencionar de manera expresa y clara los hechos en que se basa la impugnación y los agravios que cause el acto;
- Ofrecer y aportar las pruebas dentro de los plazos para la interposición;
- Hacer constar el nombre y la firma autógrafa del promovente.
Cuando el medio de impugnación no se presente por escrito o no contenga la firma autógrafa del promovente, se desechará de plano.
## De las partes
Son partes en el procedimiento el actor, que estará legitimado para presentarlo por sí mismo o por medio de su representante; la autoridad responsable, que haya realizado el acto o dictado la resolución que se impugna; y el tercero interesado, que es el partido político, la coalición o el candidato con un interés legítimo incompatible con el del actor.
## De las pruebas
Para la resolución de los medios de impugnación sólo podrán ser ofrecidas y admitidas las pruebas documentales públicas y privadas, las técnicas, la presuncional legal y humana y la instrumental de actuaciones.
Son documentales públicas las actas oficiales de las mesas directivas de casilla y de los cómputos de los consejos, así como los demás documentos expedidos por los órganos electorales dentro del ámbito de su competencia.
# Del juicio de nulidad
## De la procedencia
El juicio de nulidad procede durante la etapa de resultados y declaraciones de validez para impugnar los resultados consignados en las actas de cómputo distrital, municipal o estatal, por nulidad de la votación recibida en una o varias casillas o por nulidad de la elección.
## De las causas de nulidad de la votación en casilla
La votación recibida en una casilla será nula cuando se acredite cualquiera de las causas siguientes:
- Instalar la casilla, sin causa justificada, en lugar distinto al señalado por el consejo correspondiente;
- Entregar, sin causa justificada, el paquete electoral al consejo fuera de los plazos legales;
- Realizar el escrutinio y cómputo en local diferente al determinado por el consejo respectivo;
- Recibir la votación personas u órganos distintos a los facultados por la ley;
- Haber mediado error o dolo en el cómputo de los votos que sea determinante para el resultado de la votación;
- Permitir sufragar a quien no tenga credencial para votar o cuyo nombre no aparezca en la lista nominal;
- Ejercer violencia física o presión sobre los miembros de la mesa directiva o sobre los electores, siempre que sea determinante.
## De las causas de nulidad de una elección
Una elección de diputados de mayoría relativa o de un Ayuntamiento será nula cuando alguna de las causas señaladas en el [art 12] se acredite en por lo menos el veinte por ciento de las casillas del distrito o municipio de que se trate.
La elección de Gobernador será nula cuando las causas del [art 12] se acrediten en por lo menos el veinte por ciento de las casillas del Estado, o cuando no se instale el veinte por ciento de ellas y consecuentemente la votación no se hubiere recibido.
Cuando se declare la nulidad de una elección, el Consejo General convocará a elección extraordinaria dentro de los cuarenta y cinco días siguientes a la conclusión del último juicio.
# De las sentencias
## De sus efectos
Las sentencias que resuelvan el fondo del juicio de nulidad podrán tener los efectos siguientes:
- Confirmar el acto impugnado;
- Declarar la nulidad de la votación emitida en una o varias casillas y modificar, en consecuencia, el acta de cómputo respectiva;
- Revocar la constancia de mayoría expedida y otorgarla a la fórmula o planilla que resulte ganadora;
- Declarar la nulidad de la elección y revocar las constancias expedidas;
- Hacer la corrección de los cómputos cuando sean impugnados por error aritmético.
Las sentencias del Tribunal Electoral serán definitivas e inatacables en el ámbito estatal, y se notificarán a las partes a más tardar al día siguiente de que se pronuncien.
# De la participación ciudadana
## Del plebiscito y el referéndum
El plebiscito es el instrumento por el cual los ciudadanos expresan su aprobación o rechazo a un acto del Poder Ejecutivo o de los Ayuntamientos considerado trascendente para la vida pública del Estado o del municipio.
El referéndum es el instrumento por el cual los ciudadanos manifiestan su aprobación o rechazo a las leyes expedidas por la Legislatura, con excepción de las de carácter tributario o fiscal.
Los resultados del plebiscito y del referéndum serán vinculantes cuando en la votación participe cuando menos el cuarenta por ciento de los ciudadanos inscritos en la lista nominal del Estado o del municipio, según corresponda, y la opción ganadora obtenga la mayoría de los votos válidos.
)"};
    // The reference stays valid for the rest of the program.
    return law;
}
