# Run after JUCE's LV2 helper has written dsp.ttl:
# - adds the plug-in's LV2 class;
# - drops the maintainer's homepage and email, which the helper writes as empty links
#   (<>) when none is configured, and which LV2 readers then take for dsp.ttl itself.
# cmake -DTTL=path/to/dsp.ttl -DURI=plugin-uri -DCLASS=DelayPlugin -P lv2-ttl.cmake
file(READ "${TTL}" ttl)
string(REGEX REPLACE "[ \t]*foaf:(homepage|mbox) <> ;\n" "" ttl "${ttl}")
set(class_statement "\n<${URI}>\n\ta <http://lv2plug.in/ns/lv2core#${CLASS}> .\n")
string(FIND "${ttl}" "${class_statement}" class_at)
if(class_at EQUAL -1)
    string(APPEND ttl "${class_statement}")
endif()
file(WRITE "${TTL}" "${ttl}")
