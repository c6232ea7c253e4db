# Run after JUCE's LV2 helper has written dsp.ttl: adds the plug-in's LV2 class.
# cmake -DTTL=path/to/dsp.ttl -DURI=plugin-uri -DCLASS=DelayPlugin -P lv2-class.cmake
file(APPEND "${TTL}" "\n<${URI}>\n\ta <http://lv2plug.in/ns/lv2core#${CLASS}> .\n")
