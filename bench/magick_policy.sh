# Sourced by the bench scripts. magick_policy DIR writes a private policy
# for Debian's ImageMagick 6 under DIR and points ImageMagick at it: its
# default policy caps image sizes and refuses to write PDF. The file goes to
# both places ImageMagick reads policies from, because resource limits are
# taken from the first one read and coder rules from the last.
magick_policy() {
    local dir=$1
    mkdir -p "$dir/config" "$dir/xdg/ImageMagick"
    cat >"$dir/config/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
  <policy domain="coder" rights="read|write" pattern="PDF"/>
</policymap>
POLICY
    cp "$dir/config/policy.xml" "$dir/xdg/ImageMagick/policy.xml"
    export MAGICK_CONFIGURE_PATH=$dir/config
    export XDG_CONFIG_HOME=$dir/xdg
}
