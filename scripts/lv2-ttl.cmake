# Run after JUCE's LV2 helper has written dsp.ttl and manifest.ttl beside it:
# - adds the plug-in's LV2 class, and doap:Project, the class that the maintainer and release
#   the helper writes on the plug-in belong to;
# - drops the maintainer's homepage and email, which the helper writes as empty links
#   (<>) when none is configured, and which LV2 readers then take for dsp.ttl itself;
# - drops the port properties (lv2:enumeration, lv2:toggled) that the helper puts on
#   parameters, which are not ports; the parameters keep their scale points, jalv and
#   Ardour show the same controls without those properties, and JUCE's LV2 host (with
#   lv2-host-reads-choices-from-scale-points.patch) reads the choices from the points;
# - declares <URI:Program>, the property by which the helper's presets in manifest.ttl name
#   the program they select (the plug-in reads it back when a host loads a preset).
# cmake -DTTL=path/to/dsp.ttl -DURI=plugin-uri -DCLASS=DelayPlugin -P lv2-ttl.cmake
file(READ "${TTL}" ttl)
string(REGEX REPLACE "[ \t]*foaf:(homepage|mbox) <> ;\n" "" ttl "${ttl}")
string(REGEX REPLACE "\n\tlv2:portProperty lv2:enumeration[^;\n]*;\n" "\n" ttl "${ttl}")

get_filename_component(bundle "${TTL}" DIRECTORY)
file(READ "${bundle}/manifest.ttl" manifest)
string(REGEX MATCHALL "a pset:Preset" presets "${manifest}")
list(LENGTH presets program_count)
math(EXPR last_program "${program_count} - 1")

set(additions "\n<${URI}>\n\ta <http://lv2plug.in/ns/lv2core#${CLASS}> , doap:Project .\n")
if(program_count GREATER 0)
    string(APPEND additions "
<${URI}:Program>
\ta rdf:Property ;
\trdfs:label \"Program\" ;
\trdfs:comment \"The factory program that a preset selects, counted from 0.\" ;
\trdfs:range [
\t\ta rdfs:Datatype ;
\t\t<http://www.w3.org/2002/07/owl#onDatatype> xsd:int ;
\t\t<http://www.w3.org/2002/07/owl#withRestrictions> ( [ xsd:minInclusive 0 ] [ xsd:maxInclusive ${last_program} ] )
\t] .
")
endif()
string(FIND "${ttl}" "${additions}" additions_at)
if(additions_at EQUAL -1)
    string(APPEND ttl "${additions}")
endif()
file(WRITE "${TTL}" "${ttl}")
